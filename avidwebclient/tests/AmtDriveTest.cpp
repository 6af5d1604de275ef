/*
 * Tests the drive record, the asset map and the helpers of the SOAP log without any web service.
 * The drive tests write records as option text and read them back, then check paths and volumes in
 * temporary directories or through a replaced volume query. The asset map tests cover lookups,
 * ordering and the copying of binary data. The logging tests feed text straight to the line
 * splitter and the credential mask, with one mask state handed from piece to piece.
 */
#include "avidwebclient/AmtDrive.h"
#include "avidwebclient/AssetMap.h"
#include "avidwebclient/logging_qemcore.h"
#include "platform/os/Volumes.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

// A record with everything an Interplay drive needs; tests clear or replace single fields to see
// what a check depends on. Neither password nor port is set, so the port in the texts expected
// below is the one a new record starts with.
awc::AmtDrive InterplayDrive()
{
    awc::AmtDrive d;
    d.mGroupInterplay = "WG1";
    d.mPathIsis = "I:/Media";
    d.mPathAafProjects = "E:/aaf";
    d.mIpWebService = "H";
    d.mUser = "ed";
    return d;
}

TEST(AmtDrive, ValidityAndInterplay)
{
    awc::AmtDrive d;
    EXPECT_FALSE(d.IsValid());
    EXPECT_FALSE(d.IsInterplay());
    std::string options = "x=1";
    // A record that is not valid writes nothing, and the text already in options stays as it was.
    EXPECT_FALSE(d.ToOmekOption(options, true));
    EXPECT_EQ(options, "x=1");
    // A password alone does not make a record valid.
    d.mPass = "secret";
    EXPECT_FALSE(d.IsValid());
    awc::AmtDrive full = InterplayDrive();
    EXPECT_TRUE(full.IsValid());
    EXPECT_TRUE(full.IsInterplay());  // no password needed
    full.mUser.clear();
    EXPECT_TRUE(full.IsValid());
    EXPECT_FALSE(full.IsInterplay());
}

TEST(AmtDrive, OptionTextEscapedAndRoundTrip)
{
    awc::AmtDrive d = InterplayDrive();
    // An empty field writes no key: the expected text has no entry for this path, nor for the
    // password that was never set.
    d.mPathAafProjects.clear();
    std::string options;
    ASSERT_TRUE(d.ToOmekOption(options, true));
    // Escaping turns ':' into a backslash and its octal code 072. In "H\07280" the code ends after
    // three digits, so the "80" behind it is the port.
    EXPECT_EQ(options, "amt_InterplayGroup=\"WG1\",amt_ISISPath=\"I\\072/Media\","
                       "amt_AdressWebService=\"http\\072//H\\07280/services/Assets\",amt_InterplayUser=\"ed\"");

    // Values with every separator survive escaping; a non-empty text gets a
    // ',' before the first key.
    awc::AmtDrive tricky;
    tricky.mGroupInterplay = "a\"b,c:d=e[f]g";
    // The value holds a backslash followed by 101, which is the octal code of 'A'. It comes back
    // unchanged only if the backslash itself is escaped too.
    tricky.mPathIsis = "\\\\srv\\share\\101";
    tricky.mPathAafProjects = "line\r\nbreak";
    tricky.mIpWebService = "host.example";
    tricky.mPortWebService = 8080;
    tricky.mUser = "u,=";
    tricky.mPass = "p\"w:d";
    std::string text = "fileformat=AMTMXF";
    ASSERT_TRUE(tricky.ToOmekOption(text, true));
    EXPECT_EQ(text.rfind("fileformat=AMTMXF,amt_InterplayGroup=", 0), 0u);
    // The constructor reads escaped text and has to pass over the foreign key fileformat in front.
    awc::AmtDrive back(text.c_str());
    EXPECT_EQ(back.mGroupInterplay, tricky.mGroupInterplay);
    EXPECT_EQ(back.mPathIsis, tricky.mPathIsis);
    EXPECT_EQ(back.mPathAafProjects, tricky.mPathAafProjects);
    EXPECT_EQ(back.mIpWebService, "host.example");
    EXPECT_EQ(back.mPortWebService, 8080);
    EXPECT_EQ(back.mUser, tricky.mUser);
    EXPECT_EQ(back.GetPass(), tricky.mPass);
}

TEST(AmtDrive, UnescapedQuoteIsRefusedInsteadOfInjectingKeys)
{
    awc::AmtDrive d;
    // Written without escaping, this value would end its own quotes and add a second key.
    // ToOmekOption refuses the whole text, leaves options empty and logs the key concerned.
    d.mUser = "ed\",amt_InterplayGroup=\"EVIL";
    std::string options;
    QemLog::Capture capture;
    EXPECT_FALSE(d.ToOmekOption(options, false));
    EXPECT_TRUE(options.empty());
    EXPECT_TRUE(capture.HasPart("awc::AmtDrive::ToOmekOption - value of amt_InterplayUser holds"));

    // Without escape, plain values and the service URL round trip.
    awc::AmtDrive plain;
    plain.mIpWebService = "H";
    plain.mPortWebService = 8080;
    ASSERT_TRUE(plain.ToOmekOption(options, false));
    EXPECT_EQ(options, "amt_AdressWebService=\"http://H:8080/services/Assets\"");
    awc::AmtDrive read;
    // Reading takes the URL apart again: the host and the port 8080 come back as separate fields.
    ASSERT_TRUE(read.FromOmekOption(options.c_str(), false));
    EXPECT_EQ(read.mIpWebService, "H");
    EXPECT_EQ(read.mPortWebService, 8080);
}

TEST(AmtDrive, ServiceUrlForms)
{
    struct Case {
        const char* value;
        const char* host;
        int port;
    } cases[] = {
        {"http://H:8080/services/Assets", "H", 8080},
        {"http://H/services/Assets", "old", 1234},  // no port: unchanged
        {"http://H:8080", "old", 1234},             // port without '/': unchanged
        {"http://10.0.0.1:0/x", "10.0.0.1", 0},
        {"http://H:80/", "H", 80},
    };
    for (const Case& c : cases) {
        awc::AmtDrive d;
        d.mIpWebService = "old";
        d.mPortWebService = 1234;
        const std::string options = std::string("amt_AdressWebService=\"") + c.value + "\"";
        // The call returns true even for a URL that leaves both fields as they were.
        EXPECT_TRUE(d.FromOmekOption(options.c_str(), false)) << c.value;
        EXPECT_EQ(d.mIpWebService, c.host) << c.value;
        EXPECT_EQ(d.mPortWebService, c.port) << c.value;
    }
    awc::AmtDrive d;
    d.mIpWebService = "H";
    d.mPortWebService = 0;
    // Port 0 is written as it stands and not replaced by a default.
    EXPECT_EQ(d.GetWebServiceUrl(), "http://H:0/services/Assets");
    EXPECT_EQ(InterplayDrive().GetInterplayRoot(), "interplay://WG1");
}

TEST(AmtDrive, AccessorsHandOutCopies)
{
    awc::AmtDrive d;
    EXPECT_EQ(d.GetPass(), "");
    d.mPass = "pw";
    std::string pass = d.GetPass();
    pass += "x";
    EXPECT_EQ(d.mPass, "pw");
    EXPECT_EQ(d.GetUser(), "");
    EXPECT_EQ(d.GetPathAafProjects(), "");
}

TEST(AmtDrive, PathRules)
{
    // Both kinds of separator count, and the media folder meets the rule by itself, with or
    // without a slash at the end. What matters is a whole path component, not a piece of text.
    struct Case {
        const char* path;
        bool meets;
    } cases[] = {
        {"D:/Avid MediaFiles/MXF/1/clip.mxf", true},
        {"D:\\Avid MediaFiles\\MXF\\1\\clip.mxf", true},
        {"D:/Avid MediaFiles/MXF", true},
        {"D:/Avid MediaFiles", true},
        {"D:/Avid MediaFiles/", true},
        {"D:/out/clip.mxf", false},
        {"D:/DATA", false},                         // ends in "A": no component
        {"D:/Avid Media", false},                   // part of a component
        {"D:/XAvid MediaFiles/MXF/1/c.mxf", false},  // not a whole component
    };
    for (const Case& c : cases)
        EXPECT_EQ(awc::MeetsAvidPathRestriction(c.path), c.meets) << c.path;

    // A separator at the end does not make an empty last component, so the result is "c"; a lone
    // "/" has no component to return.
    EXPECT_EQ(awc::LastPathComponent("a\\b\\c/"), "c");
    EXPECT_EQ(awc::LastPathComponent("/"), "");
    EXPECT_EQ(awc::LastPathComponent("name"), "name");
}

TEST(AssetMap, LookupsDataAndOrder)
{
    awc::AssetMap map;
    map.mAssets["b"]["Display Name"] = "clip";
    map.mAssets["a"]["MOB ID"] = "M";
    map.mAssets["B"]["Type"] = "masterclip";
    EXPECT_EQ(map.GetDisplayName("b"), "clip");
    EXPECT_EQ(map.GetMobId("b"), "");          // has a name, no MOB ID
    EXPECT_EQ(map.GetValue("a", "mob id"), "");  // exact names only
    EXPECT_EQ(map.GetDisplayName("missing"), "");
    // A lookup must not insert. A GetDisplayName built on operator[] would leave an empty entry
    // for "missing" behind.
    EXPECT_EQ(map.mAssets.count("missing"), 0u);
    std::string order;
    for (const auto& entry : map.mAssets)
        order += entry.first;
    // Names compare by character code and case matters: 'B' is 66, 'a' is 97 and 'b' is 98, so "B"
    // and "b" are two assets and "B" comes first.
    EXPECT_EQ(order, "Bab");

    const char bytes[100] = {1, 2, 3};
    // A size of 0 or a null pointer is refused, and the map's data stays empty.
    EXPECT_FALSE(map.SetData(0, bytes));
    EXPECT_FALSE(map.SetData(5, nullptr));
    EXPECT_EQ(map.mData.size, 0);
    ASSERT_TRUE(map.SetData(100, bytes));
    EXPECT_EQ(map.mData.size, 100);
    // bytes holds 1, 2, 3 and then 97 zeros, so comparing all 100 shows that the copy does not
    // stop at a NUL.
    EXPECT_EQ(std::memcmp(map.mData.data, bytes, 100), 0);

    // Assignment replaces assets and data: no stale bytes stay behind.
    awc::AssetMap empty;
    empty.mAssets["x"]["Type"] = "folder";
    map = empty;
    EXPECT_EQ(map.mData.size, 0);
    EXPECT_EQ(map.mAssets.size(), 1u);
    // An assignment that cleared its target before copying would lose "x" here.
    map = map;
    EXPECT_EQ(map.GetType("x"), "folder");
    awc::AssetMap withData;
    withData.SetData(3, bytes);
    // The other direction: the data arrives and the asset "x" goes.
    map = withData;
    EXPECT_EQ(map.mData.size, 3);
    EXPECT_TRUE(map.mAssets.empty());
}

TEST(AmtDrive, CheckPathInTheFileSystem)
{
    qemtest::TempDir dir;
    const std::string out = dir.Path() + "/out/";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    awc::AmtDrive local;
    // exists and writable start as the opposite of what the first check expects, so a call that
    // did not set them would be noticed.
    bool exists = true, writable = false, created = true;

    // A file is looked for under its name without extension.
    EXPECT_TRUE(local.CheckPath(&exists, &writable, &created, out + "clip.mxf", false, false, true));
    EXPECT_FALSE(exists);
    EXPECT_TRUE(writable);
    // A folder with the clip's name and "_rwr" added is enough for the clip to count as existing.
    ASSERT_EQ(mkdir((out + "clip_rwr").c_str(), 0755), 0);
    EXPECT_TRUE(local.CheckPath(&exists, &writable, &created, out + "clip.mxf", false, false, true));
    EXPECT_TRUE(exists);
    std::ofstream(out + "clip2").put('x');
    EXPECT_TRUE(local.CheckPath(&exists, &writable, &created, out + "clip2.mxf", false, false, true));
    EXPECT_TRUE(exists);

    // A folder is created on demand.
    const std::string fresh = out + "new/deeper/";
    // Two missing levels are made in one call. exists tells how things stood before it, so it is
    // false although the folder is there afterwards.
    EXPECT_TRUE(local.CheckPath(&exists, &writable, &created, fresh, true, true, false));
    EXPECT_FALSE(exists);
    EXPECT_TRUE(created);
    EXPECT_TRUE(qemtest::WaitUntil([&] { struct stat st; return stat(fresh.c_str(), &st) == 0; },
                                   std::chrono::milliseconds(1)));

    // Media-folder outputs go to the AAF project folder.
    awc::AmtDrive aaf;
    aaf.mPathAafProjects = dir.Path() + "/aaf";
    ASSERT_EQ(mkdir(aaf.mPathAafProjects.c_str(), 0755), 0);
    std::ofstream(aaf.mPathAafProjects + "/clip").put('x');
    // There is no /nowhere, so exists can become true only if the file name, without its
    // extension, is looked up in the AAF folder.
    EXPECT_TRUE(aaf.CheckPath(&exists, &writable, &created, "/nowhere/Avid MediaFiles/MXF/1/clip.mxf", false, false,
                              true));
    EXPECT_TRUE(exists);
    EXPECT_FALSE(created);
}

// Replaces the system's volume query: a path starting with "/isis" is reported as "AvidFos", any
// other as "ext4". rfind with position 0 matches at the start only.
int FakeIsis(const std::string& path, qemos::VolumeFacts& facts)
{
    facts.mountPoint = "/";
    facts.fileSystem = path.rfind("/isis", 0) == 0 ? "AvidFos" : "ext4";
    return 0;
}

TEST(AmtDrive, VolumesAndIsisStorage)
{
    qemos::SetVolumeQueryHook(&FakeIsis);
    EXPECT_TRUE(awc::IsOnIsisStorage("/isis/ws1/clip.mxf"));
    // The hook knows only "/isis", so this path passes only if its backslashes are turned into
    // slashes before the query.
    EXPECT_TRUE(awc::IsOnIsisStorage("\\isis\\ws1"));
    EXPECT_FALSE(awc::IsOnIsisStorage("/data/clip.mxf"));
    // The hook stays set until it is replaced, so it is removed before the part that works on a
    // real directory.
    qemos::SetVolumeQueryHook(nullptr);

    qemtest::TempDir dir;
    const std::string file = dir.File("f.bin");
    std::ofstream(file) << std::string(1234, 'x');
    awc::AmtDrive local;
    // Both start at 1, so a 0 written by the call can be told from a value it left alone.
    std::uint64_t freeBytes = 1, used = 1;
    EXPECT_TRUE(local.CheckVolume(&freeBytes, &used, file, false, true));
    EXPECT_EQ(used, 1234u);
    EXPECT_EQ(freeBytes, 0u);
    EXPECT_TRUE(local.CheckVolume(&freeBytes, &used, dir.File("missing"), false, true));
    EXPECT_EQ(used, 0u);  // a missing file counts 0
    // With the last flag false the file is not measured, and used is still written, as 0.
    EXPECT_TRUE(local.CheckVolume(&freeBytes, &used, file, false, false));
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(freeBytes, 0u);
    EXPECT_TRUE(local.CheckVolume(&freeBytes, &used, dir.Path(), true, false));
    struct statvfs st {};
    ASSERT_EQ(statvfs(dir.Path().c_str(), &st), 0);
    const std::uint64_t total = std::uint64_t(st.f_blocks) * st.f_frsize;
    EXPECT_GT(freeBytes, 0u);
    // The call and the statvfs above are separate readings of a live file system, so the sum may
    // exceed the total by 1 percent.
    EXPECT_LE(freeBytes + used, total + total / 100);

    // An Interplay record measures its ISIS path, whatever it is given.
    awc::AmtDrive interplay = InterplayDrive();
    interplay.mPathIsis = dir.Path();
    EXPECT_TRUE(interplay.CheckVolume(&freeBytes, &used, "/does/not/exist/", true, false));
    EXPECT_GT(freeBytes, 0u);
}

TEST(SoapLogging, LineSplitting)
{
    char line[3500];
    const std::string big(10000, 'x');
    const char* data = big.data();
    std::size_t length = big.size();
    std::vector<std::size_t> sizes;
    while (awc::NextLogLine(data, length, line))
        sizes.push_back(std::strlen(line));
    // 10000 characters make two full lines of 3499 and a rest of 3002; the splitter loses none
    // between lines.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{3499, 3499, 3002}));

    const std::string indented = "\r\n\r\n   <a>\n\t\t  <b>x</b>\n</a>";
    data = indented.data();
    length = indented.size();
    ASSERT_TRUE(awc::NextLogLine(data, length, line));
    // The white space in front is gone, and the line break with tabs and blanks before "<b>" has
    // become one blank.
    EXPECT_STREQ(line, "<a> <b>x</b> </a>");
    const char one[] = "x";
    data = one;
    length = 1;
    EXPECT_FALSE(awc::NextLogLine(data, length, line));
}

TEST(SoapLogging, CredentialsMaskedByElementNameAcrossPieces)
{
    awc::MaskState state;
    // The last element is empty and must not switch masking on: state is used again below, and the
    // next piece would then start as masked content.
    const char* whole = "<h><types:Username>ed</types:Username><Password>pw</Password><x:Password/>";
    EXPECT_EQ(awc::MaskCredentials(whole, std::strlen(whole), state),
              "<h><types:Username>***</types:Username><Password>***</Password><x:Password/>");
    // A piece that ends inside the element, and one that ends inside a tag.
    const std::string one = "<ns9:Password>sec";
    const std::string two = "ret</ns9:Password><ns9:User";
    const std::string three = "name>ed</ns9:Username>";
    // The first piece ends inside the element and leaves inside set. The second masks "ret",
    // copies the end tag and holds back "<ns9:User". The third completes that tag and masks "ed".
    std::string logged = awc::MaskCredentials(one.data(), one.size(), state);
    logged += awc::MaskCredentials(two.data(), two.size(), state);
    logged += awc::MaskCredentials(three.data(), three.size(), state);
    EXPECT_EQ(logged.find("sec"), std::string::npos);
    EXPECT_EQ(logged.find("ret"), std::string::npos);
    EXPECT_EQ(logged.find(">ed<"), std::string::npos);
    EXPECT_NE(logged.find("<ns9:Username>***</ns9:Username>"), std::string::npos);
}

}  // namespace

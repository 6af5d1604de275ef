// The built-in grammar of the test engine's commands: playout and slots,
// options, effects (VTR control and emulation, JPEG 2000), clips in the
// quoted form, the flow, VDCP and meta clip files, the timeline, VTR and
// JPEG 2000 queries, lists, path checks, frame sizes, clip scans, the data
// buffer with chunk reads, log gathering and transwrapping.
//
// Each request must match its pattern whole: numbers in the form the
// client's format gives them, escaped texts free of separators, the options
// of each effect in their order. The engine is a peer of its own: it decodes
// escapes and answers without the client's code.
#include "testing/engine/TestEngine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qemtest {

namespace {

// Number forms of the client's formats.
const std::string kInt = R"(-?\d+)";
const std::string kFixed = R"(-?\d+\.\d{6})";                                // %.6f and %f
const std::string kG = R"(-?(?:\d+(?:\.\d+)?(?:e[-+]\d+)?|inf|nan))";        // %g and %.25g
const std::string kEscaped = R"([^",=\[\]:\r\n]*)";                          // a trigraph-escaped text
const std::string kTimecode = R"(\d\d:\d\d:\d\d[:;.,]\d\d)";

}  // namespace

// Decodes trigraph escapes: a backslash and three octal digits (the first
// 0-3) give one byte.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
            text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {

// The effects and the grammar of their options ("" for none).
const std::pair<const char*, std::string> kEffects[] = {
    {"vtrplay", ""},
    {"vtrrecord", ""},
    {"vtrstop", ""},
    {"vtrrewind", ""},
    {"vtrforward", ""},
    {"vtreject", ""},
    {"vtrautoedit", ""},
    {"vtreditonoff", ""},
    {"vtrstandbyon", ""},
    {"vtrstandbyoff", ""},
    {"vtrjog", "speed=" + kG},
    {"vtrshuttle", "speed=" + kG},
    {"vtrstep", "frames=" + kG},
    {"vtrstepmoveto", "frames=" + kG},
    {"vtrstepgoto", "frames=" + kG},
    {"vtrgoto", "timecode=" + kTimecode},
    {"vtrmoveto", "timecode=" + kTimecode},
    {"vtrinpoint", "inpoint=" + kTimecode},
    {"vtroutpoint", "outpoint=" + kTimecode},
    {"vtrpreroll", "preroll=" + kTimecode},
    {"vtreditfields", "editfield_start=" + kInt + ",editfield_end=" + kInt},
    {"vtrpreset", "preset=" + kInt},
    {"vtreditlag", "editlag=" + kInt},
    {"vtremulationframerate", "framerate=" + kInt + ",dropframe=" + kInt + ",frametc=" + kInt},
    {"vtremulationlocal", "local=" + kInt},
    {"vtremulationminframe", "minframe=" + kInt},
    {"vtremulationmaxframe", "maxframe=" + kInt},
    {"vtremulationdevicetype", "preset=" + kInt},
    {"timedoperation", "timed=" + kInt},
    {"vtrrawcmd", R"(command=\[\d{1,3}(?:,\d{1,3})*\])"},
    // Channel I/O and sync of the jacks.
    {"jacksetraster", "jack=" + kInt + ",index=" + kInt},
    {"jacksetiomode", "jack=" + kInt + ",colorspace=" + kInt + ",sampling=" + kInt + ",precision=" + kInt},
    {"videomainoutput", "output=" + kInt},
    {"videoiospeed", "iospeed=" + kInt},
    {"videosyncout", "genlock=" + kInt},
    {"videosyncoutdelay", "jack=" + kInt + ",hdelay=" + kInt + ",vdelay=" + kInt},
    {"videosync", "jack=" + kInt + ",mode=" + kInt},
    {"videogenlockdelay", "jack=" + kInt + ",hdelay=" + kInt + ",vdelay=" + kInt},
    {"audioinput", "jack=" + kInt + ",input=" + kInt},
    {"videovitcline", "line=" + kInt},
    {"videostilldisplaymode", "stilldisplaymode=[01]"},
    // VTR emulation, the gang link and VDCP.
    {"vtremulationmultidevicemaster", "enable=" + kInt},
    {"vtremulationmultideviceslave", "enable=" + kInt},
    {"vtremulationeditlag", "editlag=" + kInt},
    {"vtremulationtimecodechase", "chase=" + kInt},
    {"vtremulationtimecodechaseoffset", "offset=" + kInt},
    {"vtremulationprerollrange", "range=" + kInt},
    {"vtrtimecodedelay", "delay=" + kInt},
    {"vtremulationstilldisplaymode", "mode=[01]"},
    {"vdcpnotimecodedelay", "enable=[01]"},
    {"vdcpstilloncue", "enable=[01]"},
    {"vtrportmodea", "mode=" + kInt},
    {"vtrportmodeb", "mode=" + kInt},
    {"tcpipconfig", R"(addr=[0-9.]+,port=\d+)"},
    {"tcpipmode", "mode=[12]"},
    {"jp2kinit", "profile=" + kInt},
    {"jp2kend", "flags=" + kInt},
    {"jp2kencode", "flags=" + kInt},
    {"jp2kraster", "renderspeed=" + kFixed},
    {"jp2kinterlaced", "fieldorder=" + kInt},
    {"jp2ksubsampling", "subsampling=" + kInt},
    {"jp2kimagesize", "xsize=" + kInt + ",ysize=" + kInt},
    {"jp2kimagetiles", "xtiles=" + kInt + ",ytiles=" + kInt},
    {"jp2kframerate", "framerate=" + kInt},
    {"jp2kprofile", "profile=" + kInt},
    {"jp2korg", "flags=" + kInt},
    {"jp2kwavelet", "kernel=" + kInt},
    {"jp2klevels", "levels=" + kInt},
    {"jp2kbitdepth", "bitdepth=" + kInt},
    {"jp2kmctransform", "transform=[01]"},
    {"jp2kfilmgrainfilter", "filmgrainfilter=[01]"},
    {"jp2kencodecolorspace", "encodecolorspace=(?:305|321|385|4353)"},
    {"jp2kdecodecolorspace", "decodecolorspace=(?:0|305|321|385|4353)"},
    {"jp2kprecincts", R"(useprec=(?:0|1,prec=\[\d+(?:,\d+)*\]))"},
    {"jp2kratecontrol", "lossless=[01],codestreamsize=" + kInt + R"(,componentsize=\[)" + kInt + "," + kInt + "," +
                            kInt + R"(\])"},
    {"jp2kqsteps", "comp=" + kInt + R"(,qsteps=\[)" + kInt + "(?:," + kInt + R"()*\])"},
};

// Bytes per frame of the frame types the engine knows.
std::int64_t FrameBytes(const std::string& type, std::int64_t width, std::int64_t height)
{
    if (type == "uyvy" || type == "yuv422")
        return width * height * 2;
    if (type == "v210")
        return (width + 47) / 48 * 128 * height;
    if (type == "rgb" || type == "bgr")
        return width * height * 3;
    if (type == "rgba" || type == "bgra")
        return width * height * 4;
    return -1;
}

}  // namespace

std::vector<TestEngine::FlowItem> TestEngine::Flow()
{
    std::lock_guard<std::mutex> guard(mLock);
    return mFlow;
}

std::map<std::int64_t, std::string> TestEngine::Essences()
{
    std::lock_guard<std::mutex> guard(mLock);
    return mEssences;
}

void TestEngine::ClearFlow()
{
    std::lock_guard<std::mutex> guard(mLock);
    mFlow.clear();
}

void TestEngine::SetStrictFlow(bool strict)
{
    std::lock_guard<std::mutex> guard(mLock);
    mStrictFlow = strict;
}

void TestEngine::InstallCommandGrammar()
{
    mTimeline = {
        "position flatframe=100,field=1,clipid=7,frameid=101,stalled=0,depth=3,chunk=2,timecodeframe=900100,"
        "fuid=42,fpos=100.5,tod=10203040,gst=FFFFFFFF",
        "dropinfo displayvideo=1,recordvideo=2,displayaudio=3,recordaudio=4,fnf=5,ooo=1,recordafd0=8,recordafd1=9,"
        "multi_destination_drops=[1,2],multi_destination_fullness=[0.5,0.25]",
        "currentltc,timecode=268435456,userdata=17",
        "currentvitcline,line=19",
        "currentvitc,timecode=268435457,userdata=0",
        "timeofday timecode=301989888",
        "vtrstatus timecode=10:00:00:00,userdata=00000000,infobits=[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]",
        "audiopeaklevels=[-12.5,-14,-60]",
        "vdcpinfo loopcount=2,speed=1,clipid=[5,6,7]"};
    mRasters = {
        "name=\"1080i50\",group=\"HD\",description=\"1920x1080 interlaced\\05450 fields\",index=1,width=1920,"
        "height=1080,paspect=1,fps=25,sps=48000,fmode=2,fdominance=1,type=3,processing=1,yuvonly_display=0,"
        "yuvonly_record=0,overlay=1,allowed=1,dvi=0,dvirec=0,duallink=1",
        "name=\"720p50\",group=\"HD\",description=\"1280x720 progressive\",index=2,width=1280,height=720,paspect=1,"
        "fps=50,sps=48000,fmode=1,fdominance=0,type=3,processing=1,yuvonly_display=0,yuvonly_record=0,overlay=1,"
        "allowed=1,dvi=0,dvirec=0"};
    mDrops = {"type=1,value=3,msg=\"video frame dropped at 10\\07200\\07201\\07205\",elapsed=12.5,seqnum=77",
              "type=2,value=1,msg=\"audio underrun\",elapsed=13.25,seqnum=78"};
    mFormats = {
        "name=\"mxf\",video=1,audio=1,container=1,aiv=1,read=1,write=1,record=1,display=1,hwsupport=0,hwfinalize=0,"
        "broadcast=1,pixel=[3,60,112],fileexts=[mxf]",
        "cap pixel=3,x=1920,y=1080,fps=25,fields=2,audio24=0xFF,audio_frequency=48000",
        "ext_meta tags=[TagP2Creator,TagP2Shooter],default_tape_name=TagP2Creator",
        "name=\"wav\",video=0,audio=1,container=0,aiv=0,read=1,write=1,record=1,display=0,hwsupport=0,"
        "hwfinalize=0,broadcast=0,fileexts=[wav,bwf]",
        "cap audio16=0x3,audio24=0x3,audio_frequency=48000",
        "name=\"dpx\",video=1,audio=0,container=0,aiv=0,read=1,write=1,record=1,display=1,hwsupport=0,"
        "hwfinalize=0,broadcast=0,pixel=[60],fileexts=[dpx]",
        "cap all=1"};
    mVtrTimecode = {"timecode 10:00:00:00", "userdata 12345678"};
    mVtrStatus = {"timecode 10:00:01:05", "userdata 00000000",
                  "[ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 ]"};
    mLogArchive = std::string(150000, 'z');

    const auto ready = [](EngineSession& session, const std::smatch&) { session.Reply({}); };

    // --- Playout and slots ---------------------------------------------------
    for (const char* word : {"play", "open", "create", "record"})
        SetCommand(std::string("#COMMAND=") + word + std::string(1, '\0'),
                   [](EngineSession& session, const std::string&) { session.Reply({}); });
    SetCommand("#COMMAND=close", [](EngineSession& session, const std::string&) { session.Reply({}); });
    AddBuiltin("#COMMAND=goto frame=" + kFixed + ",field=" + kInt, ready);
    AddBuiltin("#COMMAND=(?:speed|framerate) " + kG, ready);
    AddBuiltin("#COMMAND=slot " + kInt + "(?:,autoopenflags=-?[1-9]\\d*)?", ready);
    AddBuiltin("#COMMAND=activate " + kInt + "(?:,vtrtc=[0-9A-F]{8},starttcsource=" + kInt + ")?", ready);
    AddBuiltin("#COMMAND=loop [01]", ready);
    AddBuiltin("#COMMAND=stop clearflow=(" + kInt + ")", [this](EngineSession& session, const std::smatch& match) {
        if (match[1] == "2")
            ClearFlow();
        session.Reply({});
    });
    AddPrefixBuiltin("#COMMAND=option ", [this](EngineSession& session, const std::string& options) {
        Store(mLastOption, options);
        session.Reply({});
    });

    // --- Effects ------------------------------------------------------------------
    for (const auto& effect : kEffects) {
        const std::string name = effect.first;
        const std::string pattern = "#COMMAND=effect " + name + (effect.second.empty() ? "" : "," + effect.second);
        if (name == "vtrrawcmd") {
            AddBuiltin(R"(#COMMAND=effect vtrrawcmd,command=\[([\d,]+)\])",
                       [](EngineSession& session, const std::smatch& match) {
                           session.VtrRawCommand() = match[1];
                           session.Reply({});
                       });
        } else if (name.rfind("vtr", 0) == 0) {
            AddBuiltin(pattern, [this](EngineSession& session, const std::smatch& match) {
                VtrModelEffect(match.str(0));
                session.Reply({});
            });
        } else {
            AddBuiltin(pattern, ready);
        }
    }
    // The edit lag of an encoder preset without options of that effect.
    AddBuiltin("#COMMAND=effect vtreditlag", ready);
    // The quoted forms: effects ("**") and clips ("++" or none).
    AddBuiltin(R"((\*\*|\+\+)?"[^"]*"(,[\s\S]+)?)", ready);

    // --- Flow, VDCP, meta clip files ------------------------------------------------
    // The flow model: each command is checked against the items the engine
    // holds and changes them.
    const auto findItem = [this](std::int64_t fuid) {
        return std::find_if(mFlow.begin(), mFlow.end(), [fuid](const FlowItem& item) { return item.fuid == fuid; });
    };
    AddBuiltin("#COMMAND=flow cmd=9,essence=" + kInt + ",slot=(" + kInt + "),name=\"(" + kEscaped + ")\"(,options=\"" +
                   kEscaped + "\")?",
               [this](EngineSession& session, const std::smatch& match) {
                   std::int64_t uid;
                   std::string media;
                   {
                       std::lock_guard<std::mutex> guard(mLock);
                       if (ChannelEssenceRefused(std::stoi(match[1].str()), media)) {
                           uid = -1;
                       } else {
                           uid = ++mNextUid;
                           mEssences[uid] = Unescape(match[2]);
                           mEssenceNames[uid] = mEssences[uid];
                       }
                   }
                   if (uid == -1)
                       session.Fail(" cannot open " + media);
                   else
                       session.Reply({"euid=" + std::to_string(uid)});
               });
    AddBuiltin("#COMMAND=flow cmd=4,fuid=(" + kInt + "),euid=(" + kInt + "),essence=(" + kInt + R"(),([\s\S]*))",
               [this, findItem](EngineSession& session, const std::smatch& match) {
                   const std::int64_t before = std::stoll(match[1].str());
                   FlowItem item;
                   item.euid = std::stoll(match[2].str());
                   item.essence = std::stoi(match[3].str());
                   item.options = match[4];
                   std::string refused;
                   {
                       std::lock_guard<std::mutex> guard(mLock);
                       auto at = before == -1 ? mFlow.end() : findItem(before);
                       if (mStrictFlow && item.euid != 0 && !mEssences.count(item.euid))
                           refused = " unknown essence";
                       else if (mStrictFlow && before != -1 && at == mFlow.end())
                           refused = " unknown flow item";
                       if (refused.empty()) {
                           item.fuid = ++mNextUid;
                           mFlow.insert(at, item);
                       }
                   }
                   if (!refused.empty())
                       session.Fail(refused);
                   else
                       session.Reply({"fuid=" + std::to_string(item.fuid)});
               });
    AddBuiltin("#COMMAND=flow cmd=3,euid=(" + kInt + "),essence=" + kInt,
               [this](EngineSession& session, const std::smatch& match) {
                   bool known, strict;
                   {
                       std::lock_guard<std::mutex> guard(mLock);
                       known = mEssences.erase(std::stoll(match[1].str())) > 0;
                       strict = mStrictFlow;
                   }
                   if (!known && strict)
                       session.Fail(" unknown essence");
                   else
                       session.Reply({});
               });
    AddBuiltin("#COMMAND=flow cmd=5,fuid=(" + kInt + "),euid=(" + kInt + "),essence=(" + kInt + R"(),([\s\S]*))",
               [this, findItem](EngineSession& session, const std::smatch& match) {
                   bool done = false, strict;
                   {
                       std::lock_guard<std::mutex> guard(mLock);
                       strict = mStrictFlow;
                       const auto at = findItem(std::stoll(match[1].str()));
                       const std::int64_t euid = std::stoll(match[2].str());
                       if (at != mFlow.end() && (euid == 0 || mEssences.count(euid) || !mStrictFlow)) {
                           at->euid = euid;
                           at->essence = std::stoi(match[3].str());
                           at->options = match[4];
                           done = true;
                       }
                   }
                   if (!done && strict)
                       session.Fail(" unknown flow item or essence");
                   else
                       session.Reply({});
               });
    AddBuiltin("#COMMAND=flow cmd=6,fuid=(" + kInt + "),essence=" + kInt,
               [this, findItem](EngineSession& session, const std::smatch& match) {
                   bool done = false, strict;
                   {
                       std::lock_guard<std::mutex> guard(mLock);
                       strict = mStrictFlow;
                       const auto at = findItem(std::stoll(match[1].str()));
                       if (at != mFlow.end()) {
                           mFlow.erase(at);
                           done = true;
                       }
                   }
                   if (!done && strict)
                       session.Fail(" unknown flow item");
                   else
                       session.Reply({});
               });
    AddBuiltin("#COMMAND=flow cmd=7,fuid=(" + kInt + "),(?:speed=" + kFixed + "|in=(" + kInt + "),out=(" + kInt +
                   ")|frame=" + kFixed + ",field=" + kInt + ")",
               [this, findItem](EngineSession& session, const std::smatch& match) {
                   bool known = false, strict;
                   {
                       std::lock_guard<std::mutex> guard(mLock);
                       strict = mStrictFlow;
                       const auto at = findItem(std::stoll(match[1].str()));
                       known = at != mFlow.end();
                       if (known && match[2].matched) {
                           at->in = std::stoll(match[2].str());
                           at->out = std::stoll(match[3].str());
                       }
                   }
                   if (!known && strict)
                       session.Fail(" unknown flow item");
                   else
                       session.Reply({});
               });
    AddBuiltin("#COMMAND=flow cmd=8,fuidin=" + kInt + ",in=" + kFixed + ",fuidout=" + kInt + ",out=" + kFixed, ready);
    AddBuiltin("#COMMAND=vdcp (?:add|remove)=\"" + kEscaped + R"x("(,[\s\S]*)?)x", ready);
    AddBuiltin("#COMMAND=writeomc slot=" + kInt + ",overwrite=[01],name=\"" + kEscaped + "\"", ready);

    // --- Timeline ----------------------------------------------------------------------
    AddBuiltin("#COMMAND=gettl (?:moravent|ostrel)=1,audiorecordpeakmeterbeforemixer=[01],"
               "audiorecordpeakmeteraftermixer=[01]",
               [this](EngineSession& session, const std::smatch&) {
                   session.Reply(LiveTimeline(VtrModelTimeline(LoadLines(mTimeline))));
               });
    AddBuiltin("#COMMAND=settl inpoint=" + kInt + ",outpoint=" + kInt, ready);

    // --- Queries -----------------------------------------------------------------------
    AddBuiltin("#COMMAND=query vtrtimecode",
               [this](EngineSession& session, const std::smatch&) {
                   session.Reply(VtrModelTimecode(LoadLines(mVtrTimecode)));
               });
    AddBuiltin("#COMMAND=query vtrstatus",
               [this](EngineSession& session, const std::smatch&) {
                   session.Reply(VtrModelStatus(LoadLines(mVtrStatus)));
               });
    AddBuiltin("#COMMAND=query vtrrawreply", [](EngineSession& session, const std::smatch&) {
        // The VTR answers what it was sent.
        if (session.VtrRawCommand().empty())
            session.Fail(" no raw command sent");
        else
            session.Reply({"[" + session.VtrRawCommand() + "]"});
    });
    AddBuiltin("#COMMAND=query jp2kstatus", [](EngineSession& session, const std::smatch&) {
        session.Reply({"status 0"});
    });
    AddBuiltin("#COMMAND=query jacksetiomode,jack=" + kInt, [](EngineSession& session, const std::smatch&) {
        session.Reply({"colorspace 1", "sampling 2", "precision 10"});
    });
    AddBuiltin("#COMMAND=query video(?:syncout|genlock)delay,jack=" + kInt,
               [](EngineSession& session, const std::smatch&) { session.Reply({"hdelay 12", "vdelay 3"}); });
    AddBuiltin("#COMMAND=query videosyncout,jack=" + kInt,
               [](EngineSession& session, const std::smatch&) { session.Reply({"genlock 1"}); });
    AddBuiltin("#COMMAND=query videosync,jack=" + kInt,
               [](EngineSession& session, const std::smatch&) { session.Reply({"mode 2"}); });
    // Single-value queries of the channel's jacks, inputs and VTR emulation.
    const std::pair<const char*, const char*> kValueQueries[] = {
        {"jacksetraster,jack=-?\\d+", "index 3"},
        {"videorasterpresent", "index 5"},
        {"videomainoutput,jack=-?\\d+", "output 1"},
        {"videoiospeed,jack=-?\\d+", "iospeed 1"},
        {"audioinput,jack=-?\\d+", "input 2"},
        {"audioaespresent", "channels 8"},
        {"audioaivpresent", "channels 16"},
        {"videosynclocked", "locked 1"},
        {"vtrdevicetype", "devicetype 7"},
        {"vtremulationrecpreset", "recpreset 2"},
    };
    for (const auto& query : kValueQueries) {
        const std::string answer = query.second;
        AddBuiltin(std::string("#COMMAND=query ") + query.first,
                   [answer](EngineSession& session, const std::smatch&) { session.Reply({answer}); });
    }
    AddBuiltin("#COMMAND=getoption rib", [](EngineSession& session, const std::smatch&) { session.Reply({"rib=3"}); });

    // --- Lists, checks, sizes, scans -------------------------------------------------------
    AddBuiltin("#COMMAND=getrasterlist",
               [this](EngineSession& session, const std::smatch&) { session.Reply(LoadLines(mRasters)); });
    AddBuiltin("#COMMAND=getdroplist",
               [this](EngineSession& session, const std::smatch&) { session.Reply(LoadLines(mDrops)); });
    AddBuiltin("#COMMAND=getfileformatlist caps=1,ext_meta=1",
               [this](EngineSession& session, const std::smatch&) { session.Reply(LoadLines(mFormats)); });
    AddBuiltin("#COMMAND=check create=([01]),size=([01])(?:,fileformat=([^,=\"]+))?,(folder|file)=\"(" + kEscaped +
                   R"x()"(,[\s\S]*)?)x",
               [](EngineSession& session, const std::smatch& match) {
                   namespace fs = std::filesystem;
                   const bool create = match[1] == "1";
                   const bool size = match[2] == "1";
                   const bool folder = match[4] == "folder";
                   const std::string path = Unescape(match[5]);
                   std::error_code error;
                   bool exists = folder ? fs::is_directory(path, error) : fs::is_regular_file(path, error);
                   bool created = false;
                   if (!exists && create && folder) {
                       created = fs::create_directories(path, error);
                       exists = fs::is_directory(path, error);
                   }
                   const std::string where = folder || !exists ? path : fs::path(path).parent_path().string();
                   const bool writable = ::access((where.empty() ? "." : where).c_str(), W_OK) == 0;
                   std::string line = "exists=" + std::to_string(exists ? 1 : 0) +
                                      ",created=" + std::to_string(created ? 1 : 0) +
                                      ",writable=" + std::to_string(writable ? 1 : 0);
                   if (size && exists) {
                       if (folder) {
                           struct statvfs volume {};
                           if (::statvfs(path.c_str(), &volume) == 0) {
                               const std::uint64_t unit = volume.f_frsize;
                               line += ",used=" + std::to_string((volume.f_blocks - volume.f_bfree) * unit) +
                                       ",free=" + std::to_string(volume.f_bavail * unit);
                           }
                       } else {
                           line += ",used=" + std::to_string(fs::file_size(path, error)) + ",free=0";
                       }
                   }
                   session.Reply({line});
               });
    AddBuiltin(R"(#COMMAND=getframedisksize type=([^,="]+),x=(\d+),y=(\d+)(,[\s\S]*)?)",
               [](EngineSession& session, const std::smatch& match) {
                   const std::int64_t bytes =
                       FrameBytes(match[1], std::stoll(match[2].str()), std::stoll(match[3].str()));
                   if (bytes < 0)
                       session.Fail(" unknown frame type");
                   else
                       session.Reply({std::to_string(bytes)});
               });
    AddBuiltin("#COMMAND=scanclip name=(" + kEscaped + R"()(,[\s\S]*)?)",
               [](EngineSession& session, const std::smatch& match) {
                   const std::string path = Unescape(match[1]);
                   std::error_code error;
                   const bool exists = std::filesystem::is_regular_file(path, error);
                   if (!exists) {
                       session.Reply({"exists=0"});
                       return;
                   }
                   session.Reply({"exists=1,size=" + std::to_string(std::filesystem::file_size(path, error)),
                                  "type=\"unknown\""});
               });

    // --- Data buffer, file transfer, log gathering ----------------------------------------
    AddBuiltin("#COMMAND=share (\\d+) \"([^\"]*)\"\n", [](EngineSession& session, const std::smatch& match) {
        const int size = std::stoi(match[1].str());
        const std::string name = match[2];
        if (size == 0) {
            session.UnmapShared();
            session.Reply({});
            return;
        }
        if (size % 65536 != 0) {
            session.Fail(" buffer size is not a multiple of 64 KiB");
            return;
        }
        if (name.empty()) {
            // A remote client: the chunks travel as messages.
            session.UnmapShared();
            session.Reply({});
            return;
        }
        if (!session.MapShared(name, size)) {
            session.Fail(" cannot map " + name);
            return;
        }
        session.Reply({});
    });
    AddBuiltin("#COMMAND=server gatherlogs=1", [this](EngineSession& session, const std::smatch&) {
        session.OpenFile() = Load(mLogArchive);
        session.FileOpen() = true;
        session.Reply({"server.gatherlogs filesize=" + std::to_string(session.OpenFile().size())});
    });
    AddBuiltin("#COMMAND=server fread.pos=(\\d+),fread.len=(\\d+)", [](EngineSession& session, const std::smatch& match) {
        const std::string& file = session.OpenFile();
        const std::uint64_t position = std::stoull(match[1].str());
        const std::uint64_t length = std::stoull(match[2].str());
        if (!session.FileOpen() || position >= file.size() || length == 0) {
            session.Fail(" no data at this position");
            return;
        }
        const size_t chunk = static_cast<size_t>(std::min<std::uint64_t>(length, file.size() - position));
        if (session.SharedBuffer()) {
            if (chunk > static_cast<size_t>(session.SharedSize())) {
                session.Fail(" chunk larger than the shared buffer");
                return;
            }
            std::memcpy(session.SharedBuffer(), file.data() + position, chunk);
            session.Reply({std::to_string(chunk)});
            return;
        }
        session.SendLine(std::to_string(chunk));
        session.Send(file.substr(static_cast<size_t>(position), chunk));
        session.SendPrompt();
    });
    AddBuiltin("#COMMAND=server fclose=1", [this](EngineSession& session, const std::smatch&) {
        session.FileOpen() = false;
        session.OpenFile().clear();
        {
            std::lock_guard<std::mutex> guard(mLock);
            ++mFileCloses;
        }
        session.Reply({});
    });

    // --- Transwrapping ------------------------------------------------------------------
    AddBuiltin("#COMMAND=transwrap start=1,tag=(" + kInt + "),fps=" + kInt + ",bps=" + kInt +
                   "(?:,input=" + kEscaped + ",input_option=" + kEscaped + ",output=" + kEscaped +
                   ",output_option=" + kEscaped + R"(|,input_list=\[[^\]]*\],output_v2=)" + kEscaped + ")",
               [this](EngineSession& session, const std::smatch& match) {
                   {
                       std::lock_guard<std::mutex> guard(mLock);
                       mTransWrapTag = std::stoi(match[1].str());
                       mLastTransWrap = match[0];
                   }
                   session.Reply({});
               });
    AddBuiltin("#COMMAND=transwrap stop=1", ready);
    AddBuiltin("#COMMAND=transwrap status=1", [this](EngineSession& session, const std::smatch&) {
        std::int32_t tag;
        {
            std::lock_guard<std::mutex> guard(mLock);
            tag = mTransWrapTag;
        }
        session.Reply({"frame=250,bytes=1048576,running=1,error=0,tag=" + std::to_string(tag) +
                       ",multi_destination_drops=[0,3],multi_destination_fullness=[0.5,0.75]"});
    });
}

}  // namespace qemtest

// The built-in table of the format registry: one row per format, in the
// order that decides OmekFileFormat::Find. A format module's descriptor
// fills its row with the create function and a prototype when it registers
// (omek/io/OmekFormatRegistry.h); a row without them is known by its names
// and flags but cannot create clips in this program.

#include "omek/io/OmekFileFormat.h"

#include <cstdlib>

namespace {

// Flags of a row. The state after OmekFileFormat::InitAll; the rows with
// an init function get write, record and hwfinalize from the environment.
enum : unsigned {
    // Row tests each bit by name, so the bit positions matter only in being distinct. A flag added
    // here also needs its place in Row's constructor call.
    V = 1u << 0,    // video
    A = 1u << 1,    // audio
    C = 1u << 2,    // container
    I = 1u << 3,    // aiv
    R = 1u << 4,    // read
    W = 1u << 5,    // write
    Rc = 1u << 6,   // record
    D = 1u << 7,    // display
    H = 1u << 8,    // hwsupport
    F = 1u << 9,    // hwfinalize
    B = 1u << 10,   // broadcast
    // Row passes the negation of this bit, so a row starts as available unless it says NA. Neither
    // Find nor New looks at the resulting field; New turns a row away only when it has no create
    // function.
    NA = 1u << 11,  // not available
};

// Only the presence of the variable counts, not its value: USENEWMXFWRITER=0 is as much set as
// USENEWMXFWRITER=1. To switch back, the variable must be removed from the environment.
bool IsSet(const char* variable)
{
    return std::getenv(variable) != nullptr;
}

// The FreeMxf writer and the VIVEv writer of one essence kind: the
// preferred one writes, the other stays readable under a second name.
void SetWriting(bool writes, bool* write, bool* record, bool* hwfinalize)
{
    *write = writes;
    *record = writes;
    *hwfinalize = writes;
}
// Used by rows 30-33 and 37-39. The unnamed pointers are available, read, display and hwsupport,
// which keep their table values. All seven parameters are bool pointers, so the compiler would not
// notice a changed order. These rows have no R, so while the variable is unset their flags allow
// neither reading nor writing.
void InitUseNewWriter(bool*, bool*, bool* write, bool* record, bool*, bool*, bool* hwfinalize)
{
    SetWriting(IsSet("USENEWMXFWRITER"), write, record, hwfinalize);
}
// The exact opposite of InitUseNewWriter, for rows 43, 45 and 52, so that of each pair just one
// row has the write flags. Reading is not touched: these rows keep R, D and H whichever way the
// choice falls.
void InitLegacyKitWriter(bool*, bool*, bool* write, bool* record, bool*, bool*, bool* hwfinalize)
{
    SetWriting(!IsSet("USENEWMXFWRITER"), write, record, hwfinalize);
}
// The XDCAM HD pair has a variable of its own and the reverse default: with nothing set, row 34
// (FreeMxf) writes, while in the other pairs the kit row does.
void InitXdcamHdFreeMxfWriter(bool*, bool*, bool* write, bool* record, bool*, bool*, bool* hwfinalize)
{
    SetWriting(!IsSet("LEGACYMXFWRITER"), write, record, hwfinalize);
}
// The counterpart for row 44. With LEGACYMXFWRITER set, row 44 gets write, record and hwfinalize
// and row 34 loses them; USENEWMXFWRITER has no say in this pair.
void InitXdcamHdKitWriter(bool*, bool*, bool* write, bool* record, bool*, bool*, bool* hwfinalize)
{
    SetWriting(IsSet("LEGACYMXFWRITER"), write, record, hwfinalize);
}

// Builds a row that owns nothing, because its lists are static. Name, prototype, create function,
// pixel types and capability start out null, so GetTypeName gives null for a row until a name or a
// prototype is filled in. The extensions may be null too, as in row 42, so code that walks them
// must check first.
OmekFileFormat Row(const char** names, const char** extensions, unsigned flags,
                   OmekFileFormat::InitFunction init = nullptr)
{
    // The flags must stand in the order of the constructor's parameters; they are all bool, so a
    // swap would compile without a word. Each masked value becomes true when it is not zero,
    // whatever its bit. The record is returned as an unnamed temporary and built directly in the
    // table, which the deleted copy constructor requires (C++17).
    return OmekFileFormat(nullptr, nullptr, nullptr, init, names, extensions, nullptr, 0, false, !(flags & NA),
                          flags & V, flags & A, flags & C, flags & I, flags & R, flags & W, flags & Rc, flags & D,
                          flags & H, flags & F, flags & B, nullptr);
}

// Makes a null-terminated list that lives until the program ends. Each use is a separate lambda
// with its own static array, so rows do not share lists: LIST("cin", "cineon") gives three
// entries, the last one null. The terminator is what Match stops at.
#define LIST(...) [] { static const char* list[] = {__VA_ARGS__, nullptr}; return list; }()

// Type names of the writer pairs, chosen by SetupWriterAliases.
const char* gAvcIntraFreeMxf[] = {"op1aavcintrafreemxf", nullptr};
// Rows 30 and 52 hold the address of these arrays, not of the text, so replacing entry 0 renames a
// row even after the table has been built. Entry 1 must stay null as the end of the list. The
// initial texts are the ones SetupWriterAliases chooses when neither variable is set.
const char* gAvcIntraKit[] = {"op1aavcintramxftk", nullptr};
const char* gXdcamDvFreeMxf[] = {"xdcamdvfreemxf", nullptr};
const char* gXdcamDvKit[] = {"xdcamdvmxftk", nullptr};
const char* gXdcamImxFreeMxf[] = {"xdcamimxfreemxf", nullptr};
const char* gXdcamImxKit[] = {"xdcamimxmxftk", nullptr};
// Here the FreeMxf array starts with the plain "mxftk" name and the kit array with the "force"
// name, the other way round from the pairs above, because row 34 writes by default.
const char* gXdcamHdFreeMxf[] = {"xdcamhdmxftk", nullptr};
const char* gXdcamHdKit[] = {"forcexdcamhdmxftk", nullptr};

// W, Rc and F are left out on purpose: rows built from this value (30-34 and 37-39) have them
// false until InitAll runs their init function.
constexpr unsigned MxfWriter = V | A | C | I | B;  // rows 30-39: write flags from the environment
// For the kit rows 43-45 and 52. R is fixed here, so a kit row stays readable when its partner is
// the one that writes; the write flags again come from the init function.
constexpr unsigned MxfKitReader = V | A | C | I | R | D | H | B;

// The table is built once, on the first call, and later calls return the same array, so pointers
// to rows stay valid and changes made to a row are seen by every later lookup. Being local to the
// function, it can already be used by initializers that run before main, in whatever order they
// come.
OmekFileFormat* BuildTable(int* count)
{
    // When names repeat, the earlier row wins: "mp4" finds row 16, not 20, "cin" finds row 4, not
    // 71, and "MXF" finds row 25, not 77, because case is ignored. Order also decides the prefix
    // pass: "yuv10x" reaches "yuv10" in row 6 before "yuv" in row 7. Moving or inserting a row can
    // therefore change which class a type name leads to.
    static OmekFileFormat table[] = {
        Row(LIST("bmp"), LIST("bmp"), V | R | W | Rc | D | H | F),                                      // 1 OmekBmp
        Row(LIST("dpx"), LIST("dpx"), V | R | W | Rc | D | H | F),                                      // 2 OmekDpx
        Row(LIST("rmf"), LIST("rmf"), V | R | D | H),                                                   // 3 OmekRmf
        Row(LIST("cin", "cineon"), LIST("cin", "cineon"), V | R | W | Rc | D | H | F),                  // 4 OmekCineon
        Row(LIST("yuv16"), LIST("yuv16"), V | R | W | Rc | D | H | F),                                  // 5 OmekYuv16
        Row(LIST("yuv10"), LIST("yuv10"), V | R | W | Rc | D | H | F),                                  // 6 OmekYuv10
        Row(LIST("yuv", "yuv8", "qtl", "qnt"), LIST("yuv", "yuv8", "qtl", "qnt"),
            V | R | W | Rc | D | H | F),                                                                // 7 OmekYuv8
        Row(LIST("aif", "aiff"), LIST("aif", "aiff"), A | C | R | W | Rc | D | H | F),                  // 8 OmekAiff
        Row(LIST("black"), LIST("*"), V | C | R | W | Rc | D | H | F | NA),                             // 9 OmekBlack
        Row(LIST("mute"), LIST("*"), A | C | R | W | Rc | D | H | F | NA),                              // 10 OmekMute
        Row(LIST("wav", "wave"), LIST("wav", "wave"), A | C | R | W | Rc | D | H | F),                  // 11 OmekWave
        Row(LIST("pvfs"), LIST("pvfs"), V | A | C | R | D | H),                                         // 12 OmekPvfs
        Row(LIST("mpg", "mpeg", "m2v", "m1v", "mp1", "mp2", "vob"),
            LIST("mpg", "mpeg", "m2v", "m1v", "mp1", "mp2", "vob"),
            V | A | C | I | R | W | Rc | D | H | F | B),                                                // 13 OmekMpeg
        Row(LIST("MEDIASTREAM"), LIST("MEDIASTREAM"), V | A | C | I | R | D | H | B),                   // 14 OmekMediastream
        Row(LIST("wmv", "wma"), LIST("wmv", "wma"), V | A | C | I | R | W | D | H),                     // 15 OmekWMV
        Row(LIST("ffmedia", "mp4", "mts", "m2ts", "ts", "avi", "aac", "ac3"),
            LIST("mp4", "mts", "m2ts", "ts", "avi", "aac", "ac3"), V | A | C | I | R | D | B),           // 16 OmekFFMedia
        Row(LIST("ffmediamp4"), LIST("mp4"), V | A | C | I | W | Rc | B),                               // 17 OmekFFMediaMP4
        Row(LIST("ffmediamts"), LIST("mts", "m2ts", "ts"), V | A | C | I | W | Rc | B),                 // 18 OmekFFMediaMTS
        Row(LIST("ffmediaavi"), LIST("avi"), V | A | C | I | W | Rc | B | NA),                          // 19 OmekFFMediaAVI
        Row(LIST("mov", "mp4", "m4v", "avi"), LIST("mov", "mp4", "m4v", "avi"),
            V | A | C | I | R | W | Rc | D | H | B),                                                    // 20 OmekQT
        Row(LIST("jp2"), LIST("jp2"), V | R | W | Rc | D | H | F),                                      // 21 OmekJp2
        Row(LIST("j2c", "j2k", "jpc"), LIST("j2c", "j2k", "jpc"), V | R | W | Rc | D | H | F),         // 22 OmekJpc
        Row(LIST("aafseq", "aaf"), LIST("mxf"), V | A | C | I | R | D | H),                             // 23 OmekMxfAmtSequence
        Row(LIST("amtmxf", "aaf"), LIST("mxf"), V | A | C | I | R | W | Rc | D | H | F | B),            // 24 OmekMxfAmt
        Row(LIST("mxf"), LIST("mxf"), V | A | C | R | W | Rc | D | H | F),                              // 25 OmekMxf
        Row(LIST("freemxf"), LIST("mxf"), V | A | C | I | R | W | D | H | F),                           // 26 OmekFreeMxf
        Row(LIST("op1aas02freemxf"), LIST("mxf"), V | A | C | I | W | Rc | F | B),                      // 27 OmekFreeMxfWriterAs02Essence
        Row(LIST("op1aimffreemxf"), LIST("mxf"), V | A | C | I | W | Rc | F | B),                       // 28 OmekFreeMxfWriterImfEssence
        Row(LIST("op1aas11freemxf"), LIST("mxf"), V | A | C | I | W | F | B),                           // 29 OmekFreeMxfWriterAs11
        Row(gAvcIntraFreeMxf, LIST("mxf"), MxfWriter, InitUseNewWriter),                                // 30 OmekFreeMxfWriterOp1aAVCIntra
        Row(LIST("op1ahdf1freemxf"), LIST("mxf"), MxfWriter, InitUseNewWriter),                         // 31 OmekFreeMxfWriterOp1aHdf1
        Row(LIST("op1ahdf2freemxf"), LIST("mxf"), MxfWriter, InitUseNewWriter),                         // 32 OmekFreeMxfWriterOp1aHdf2
        Row(LIST("op1ahdf3freemxf"), LIST("mxf"), MxfWriter, InitUseNewWriter),                         // 33 OmekFreeMxfWriterOp1aHdf3
        Row(gXdcamHdFreeMxf, LIST("mxf"), MxfWriter, InitXdcamHdFreeMxfWriter),                         // 34 OmekFreeMxfWriterXdcamhd
        Row(LIST("op1aavcproxyfreemxf"), LIST("mxf"), V | A | C | I | W | Rc | F | B),                  // 35 OmekFreeMxfWriterOp1aAvcProxy
        Row(LIST("xavcfreemxf"), LIST("mxf"), V | A | C | I | W | Rc | F | B),                          // 36 OmekFreeMxfWriterXAVC
        Row(gXdcamImxFreeMxf, LIST("mxf"), MxfWriter, InitUseNewWriter),                                // 37 OmekFreeMxfWriterXdcamimx
        Row(gXdcamDvFreeMxf, LIST("mxf"), MxfWriter, InitUseNewWriter),                                 // 38 OmekFreeMxfWriterXdcamdv
        Row(LIST("op1aimxfreemxf"), LIST("mxf"), MxfWriter, InitUseNewWriter),                          // 39 OmekFreeMxfWriterOp1aImx
        Row(LIST("op1ampeg2freemxf"), LIST("mxf"), V | A | C | I | W | Rc | F | B),                     // 40 OmekFreeMxfWriterMpeg2
        Row(LIST("op1atimedtextfreemxf"), LIST("mxf"), V | A | C | I | W | Rc | F | B),                 // 41 OmekFreeMxfWriterOp1aTimedText
        Row(LIST("modify"), nullptr, V | A | C | I | R | W | Rc | D | H | F | B),                        // 42 OmekModify
        Row(gXdcamImxKit, LIST("mxf"), MxfKitReader, InitLegacyKitWriter),                              // 43 OmekVIVEvXDCamIMX
        Row(gXdcamHdKit, LIST("mxf"), MxfKitReader, InitXdcamHdKitWriter),                              // 44 OmekVIVEvXDCamHD
        Row(gXdcamDvKit, LIST("mxf"), MxfKitReader, InitLegacyKitWriter),                               // 45 OmekVIVEvXDCamDV
        Row(LIST("opencubemxftk"), LIST("mxf"), V | A | C | I | R | W | Rc | D | H | F | B),            // 46 OmekVIVEvDNxHD
        Row(LIST("p2vivev"), LIST("mxf"), V | A | C | I | R | W | Rc | D | H | F | B),                  // 47 OmekVIVEvP2
        Row(LIST("op1adnxhdmxftk"), LIST("mxf"), V | A | C | I | R | W | Rc | D | H | F | B),           // 48 OmekVIVEvOP1aDNxHD
        Row(LIST("op1advcpromxftk"), LIST("mxf"), V | A | C | I | R | W | Rc | D | H | F | B),          // 49 OmekVIVEvOP1aDVCPro
        Row(LIST("op1ajp2kmxftk"), LIST("mxf"), V | A | C | I | R | W | Rc | D | H | F | B),            // 50 OmekVIVEvOP1aJp2k
        Row(LIST("op1axdcamexmxftk"), LIST("mxf"), V | A | C | I | W | Rc | F | B),                     // 51 OmekVIVEvOP1aXDCamEX
        Row(gAvcIntraKit, LIST("mxf"), MxfKitReader, InitLegacyKitWriter),                              // 52 OmekVIVEvOP1aAVCIntra
        Row(LIST("op1ampeg2vivev"), LIST("mxf"), V | A | C | I | W | Rc | F | B),                       // 53 OmekVIVEvOP1aMPEG2
        Row(LIST("auxmxf"), LIST("auxmxf"), C | R | W | Rc),                                            // 54 OmekAuxMxf
        Row(LIST("rawcontainer"), LIST("*"), V | C | R | W | Rc | D | H | F | NA),                      // 55 OmekRawContainer
        Row(LIST("raw"), LIST("raw"), V | R | D | H | F),                                               // 56 OmekRaw
        Row(LIST("tga"), LIST("tga"), V | R | W | Rc | D | H | F),                                      // 57 OmekTga
        Row(LIST("tif", "tiff"), LIST("tif", "tiff"), V | R | W | Rc | D | H | F),                      // 58 OmekTiff
        Row(LIST("sgi", "rgb"), LIST("sgi", "rgb"), V | R | W),                                         // 59 OmekSgi
        Row(LIST("rf64"), LIST("rf64"), A | C | R | W | Rc | D | H | F),                                // 60 OmekRf64
        Row(LIST("jpg", "jpeg"), LIST("jpg", "jpeg"), V | R),                                           // 61 OmekJpeg
        Row(LIST("gfl"), LIST("*"), V | R),                                                             // 62 OmekGfl
        Row(LIST("gxf"), LIST("gxf"), V | A | C | I | R | W | Rc | D | H | F | B),                      // 63 OmekGxf
        Row(LIST("exr", "openexr"), LIST("exr"), V | R | W | Rc | D | H | F),                           // 64 OmekExr
        Row(LIST("avatar"), LIST("*"), V | A | C | I | R | W | Rc | D | H | F | B | NA),                // 65 OmekAvatar
        Row(LIST("r3d", "red1"), LIST("r3d"), V | A | C | I | R),                                       // 66 OmekR3D
        Row(LIST("qemr3d", "qemred"), LIST("r3d"), V | C | R | B),                                      // 67 OmekRed
        Row(LIST("still", "still,"), LIST("*"), V | R | W | Rc | D | H | F),                            // 68 OmekStill
        Row(LIST("dv", "dif"), LIST("dv", "dif"), V | A | C | I | R | W | Rc | D | H | F | B),          // 69 OmekDv
        Row(LIST("arriraw", "ari"), LIST("ari"), V | R | D | H),                                        // 70 OmekArriRaw
        Row(LIST("phantomcine", "cine", "cin"), LIST("cine"), V | R | D | H),                           // 71 OmekCine
        Row(LIST("MetaClip", "OmekMetaClip", "ZOLT"), LIST("zolt", "*"), V | A | C | I | R | D | H | B),  // 72 OmekMetaClip
        Row(LIST("png"), LIST("png"), V | R),                                                           // 73 OmekPng
        Row(LIST("smdk"), LIST("mxf"), V | A | C | I | R | D | H),                                      // 74 OmekMxfSmdk
        Row(LIST("mistika", "js"), LIST("js"), V | C | R | D | H | NA),                                 // 75 OmekJs
        Row(LIST("MPGX", "mpgx"), LIST("mpgx", "MPGX"), V | A | C | I | R | D | H | B),                 // 76 OmekMpgx
        Row(LIST("AS02Clip", "OmekAS02Clip", "MXF"), LIST("mxf", "*"), V | A | C | I | R | D | H | B),  // 77 OmekAS02Clip
        Row(LIST("scc"), LIST("scc"), V | C | R | W | Rc | D | H | F),                                  // 78 OmekScc
        Row(LIST("dolby_atmos_sync"), LIST("*"), A | C | R | D | NA),                                   // 79 OmekDolbySyncAtmosSignal
        Row(LIST("dng"), LIST("dng"), V | R | D | H),                                                   // 80 OmekDng
        Row(LIST("LXF", "lxf"), LIST("lxf", "lxf"), V | A | C | I | R | D | H | B),                     // 81 OmekLxf
        Row(LIST("MPEG2EXT", "mpg", "mpeg", "mts", "m2ts"), LIST("mpg", "mpeg", "mts", "m2ts"),
            V | A | C | I | W | Rc | H | F | B),                                                        // 82 OmekMpegExt
        Row(LIST("ipcmq"), LIST("ipcmq"), V | A | C | I | W | Rc | H | F),                              // 83 OmekIpcmq
    };
    *count = static_cast<int>(sizeof table / sizeof table[0]);
    return table;
}

// The type names of the MXF writer pairs follow the environment as the
// program starts, whether or not anything looks a format up before main.
const bool gWriterAliasesChosen = (OmekFileFormat::BuiltIn(0), true);

}  // namespace

// Does not choose the writer aliases first, as BuiltIn does; the count does not depend on them,
// and the rows see the names through their arrays later.
int OmekFileFormat::BuiltInCount()
{
    int count = 0;
    BuildTable(&count);
    return count;
}

// SetupWriterAliases runs inside the initialization of a static here, so it must never call
// BuiltIn, directly or through Find: entering that initialization again is undefined behaviour.
OmekFileFormat* OmekFileFormat::BuiltIn(int index)
{
    // The writer aliases are chosen once, before the first lookup.
    static const bool aliasesChosen = (SetupWriterAliases(), true);
    (void)aliasesChosen;
    int count = 0;
    OmekFileFormat* table = BuildTable(&count);
    // The numbers in the table's comments start at 1, the index at 0: index 82 is row 83
    // ("ipcmq"), and index 83 or -1 gives null.
    return index >= 0 && index < count ? &table[index] : nullptr;
}

// Gives the plain "mxftk" name of each pair to the row that writes, so a clip type such as
// "xdcamdvmxftk" keeps working whichever writer is preferred. The other row gets a name of its
// own, so that both can still be asked for.
void OmekFileFormat::SetupWriterAliases()
{
    // The init functions read the same variables again during InitAll. Both readings must agree; a
    // variable set in between would leave the plain name on one row and the write flags on the
    // other.
    const bool useNew = IsSet("USENEWMXFWRITER");
    const bool legacy = IsSet("LEGACYMXFWRITER");
    // With the variable set, "op1aavcintramxftk" finds row 30 and "forceop1aavcintramxftk" row 52;
    // without it, "op1aavcintramxftk" finds row 52 and "op1aavcintrafreemxf" row 30. The two names
    // must differ, or the exact pass would stop at row 30 and never reach row 52.
    gAvcIntraFreeMxf[0] = useNew ? "op1aavcintramxftk" : "op1aavcintrafreemxf";
    gAvcIntraKit[0] = useNew ? "forceop1aavcintramxftk" : "op1aavcintramxftk";
    // Rows 38 and 45, switched by the same variable as their init functions InitUseNewWriter and
    // InitLegacyKitWriter.
    gXdcamDvFreeMxf[0] = useNew ? "xdcamdvmxftk" : "xdcamdvfreemxf";
    gXdcamDvKit[0] = useNew ? "forcexdcamdvmxftk" : "xdcamdvmxftk";
    // Rows 37 and 43. As in the pairs above, a "freemxf" name exists only while the kit row
    // writes, and a "force" name only while the FreeMxf row does.
    gXdcamImxFreeMxf[0] = useNew ? "xdcamimxmxftk" : "xdcamimxfreemxf";
    gXdcamImxKit[0] = useNew ? "forcexdcamimxmxftk" : "xdcamimxmxftk";
    // Tests the other variable, matching the init functions of rows 34 and 44. By default
    // "xdcamhdmxftk" is row 34 and "forcexdcamhdmxftk" row 44; with LEGACYMXFWRITER set,
    // "xdcamhdmxftk" is row 44 and row 34 answers to "xdcamhdfreemxf".
    gXdcamHdFreeMxf[0] = legacy ? "xdcamhdfreemxf" : "xdcamhdmxftk";
    gXdcamHdKit[0] = legacy ? "xdcamhdmxftk" : "forcexdcamhdmxftk";
}

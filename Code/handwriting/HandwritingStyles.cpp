// The handwriting style catalogue and its files. The resource files are UTF-16 little-endian text
// with a byte-order mark; lines end at CR (a following LF is skipped), "//" lines are remarks and a
// "<<" line ends the file. Every fault of a line is reported with its number and the line skipped.
#include "handwriting/HandwritingStyles.h"

#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/Messages.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Limits are in UTF-16 units. ReadLines keeps at most 4095 units of a line and drops the rest up
// to its CR.
constexpr int32_t kLineUnits = 4096;
constexpr size_t kKeptLineUnits = 255;
// The name limits are exclusive: an option name may have at most 63 units and a style name at most
// 255.
constexpr size_t kOptionNameUnits = 64;
constexpr size_t kStyleNameUnits = 256;
constexpr const char16_t* kProductName = u"Vantorelle";

// The position in this array is the object type number that indexes the option lists of both the
// catalogue and each style, and the spelling is what the style file contains. Reordering entries
// changes the meaning of stored indexes, and entry 0 is left out of the parameters written for a
// style.
const char16_t* const ObjectTypes[kStyleObjectTypes] = {u"Presets",       u"NoteHeads",  u"Accidentals",
                                                        u"Rests",         u"UnbeamedNotes", u"BeamGroups",
                                                        u"LegerLines",    u"General",    u"Notation"};

// Names that receive an identifier. An option in the resource file that is not listed here is
// still loaded, but identifierByName gives null for it.
const char* const OptionNames[] = {
    "NoteheadType_BulbNoSlant", "NoteheadType_BulbMediumSlant", "NoteheadType_BulbGreatSlant",
    "NoteheadType_Oblique", "CrotchetRestType_Tailed", "CrotchetRestType_TailedElaborate", "CrotchetRestType_Zee",
    "PenStyle_Thin", "PenStyle_Medium", "PenStyle_Heavy", "PenStyle_Italic", "Size_Small", "Size_Medium",
    "Size_Large", "Spacing_Close", "Spacing_Medium", "Spacing_Wide", "Spacing_Variable", "Slant_Slight",
    "Slant_Significant", "Slant_Substantial", "Smartness_Very", "Smartness_Smart", "Smartness_Reasonable",
    "PartsPerStaff_Single", "PartsPerStaff_Multiple", "Density_Variable", "Density_Low", "Density_Medium",
    "Density_High", "Detail_Low", "Detail_Moderate", "Detail_Medium", "Detail_High", "StrokeType_ExtremeThin",
    "StrokeType_Thin", "StrokeType_Normal", "StrokeType_Heavy", "StrokeType_FirmHeavy", "BeamBidirectional_On",
    "BeamBidirectional_Off", "BeamBowed_On", "BeamBowed_Off", "IncompleteBeamGroup_Accept",
    "IncompleteBeamGroup_Reject", "BeamStemHeadMessy_On", "BeamStemHeadMessy_Off", "BeamThickness_Thin",
    "BeamThickness_Medium", "BeamThickness_Thick", "BeamStemSlant_Small", "BeamStemSlant_Medium",
    "BeamStemSlant_Large", "BeamGaps_Close", "BeamGaps_Medium", "BeamGaps_Wide", "BeamShortTails_Short",
    "BeamShortTails_Medium", "BeamShortTails_Long", "BeamStemLength_Short", "BeamStemLength_Medium",
    "BeamStemLength_Long", "BeamStemRoot_Short", "BeamStemRoot_Medium", "BeamStemRoot_Long", "BeamFit_VeryLoose",
    "BeamFit_Loose", "BeamFit_Moderate", "BeamFit_Good", "BeamMaxTails_2", "BeamMaxTails_3", "BeamMaxTails_4",
    "BeamMaxTails_5", "StemLength_Short", "StemLength_Medium", "StemLength_Long", "StemSlant_Small",
    "StemSlant_Medium", "StemSlant_Large", "TailLength_Short", "TailLength_Medium", "TailLength_Long", "MaxTails_2",
    "MaxTails_3", "MaxTails_4", "MaxTails_5", "BulbHeads_On", "BulbHeads_Off", "ObliqueHeads_On",
    "ObliqueHeads_Off", "HeadItalic_On", "HeadItalic_Off", "HeadsPerStem_Single", "HeadsPerStem_Multiple",
    "HeadAttachment_AttachedOnly", "HeadAttachment_AttachedDetached", "HeadAttachment_AttachedDetachedWide",
    "HeadDetachedSize_Small", "HeadDetachedSize_Medium", "HeadDetachedSize_Large", "AttachedOffsideBulbHeads_On",
    "AttachedOffsideBulbHeads_Off", "BulbHeadProminance_Low", "BulbHeadProminance_Medium",
    "BulbHeadProminance_High", "BulbHeadAttachment_Weak", "BulbHeadAttachment_Medium", "BulbHeadAttachment_Strong",
    "BulbHeadSlant_None", "BulbHeadSlant_Medium", "BulbHeadSlant_Great", "MinimOpening_Small",
    "MinimOpening_Medium", "MinimOpening_Large", "MinimSize_Small", "MinimSize_Medium", "MinimSize_Large",
    "HeadOutliers_On", "HeadOutliers_Off", "AttachedSolidHeadWidth_Normal", "AttachedSolidHeadWidth_Great",
    "LegerSolidHeadWidth_Short", "LegerSolidHeadWidth_Normal", "LegerSolidHeadWidth_Wide", "BlockRestWidth_Normal",
    "BlockRestWidth_Wide", "BlockRestHeight_Normal", "BlockRestHeight_Tall", "CrotchetRestStyle_Tailed",
    "CrotchetRestStyle_TailedElaborate", "CrotchetRestStyle_Zee", "TailedRestSize_Small", "TailedRestSize_Normal",
    "TailedRestSize_Large", "TailedRestSlant_Normal", "TailedRestSlant_Extreme", "RestMaxTails_2", "RestMaxTails_3",
    "RestMaxTails_4", "RestMaxTails_5", "AccidentalAbutsStem_On", "AccidentalAbutsStem_Off", "AccidentalSize_Small",
    "AccidentalSize_Medium", "AccidentalSize_Large", "AccidentalPositioning_Poor", "AccidentalPositioning_Normal",
    "AccidentalPositioning_Good", "AccidentalMaxRange_Short", "AccidentalMaxRange_Medium",
    "AccidentalMaxRange_Long", "LegerClearEnds_On", "LegerClearEnds_Off", "LegerLineSpread_Close",
    "LegerLineSpread_Normal", "LegerLineSpread_Wide", "LegerStyle_Neat", "LegerStyle_Normal",
    "LegerStyle_MediumRough", "LegerStyle_Rough", "LegerWidth_Short", "LegerWidth_Normal", "LegerWidth_Wide",
    "LegerThickness_Normal", "LegerThickness_High", "Rigour_Low", "Rigour_Normal", "Rigour_High",
    "FragmentationReduction_Low", "FragmentationReduction_Moderate", "FragmentationReduction_Normal",
    "FragmentationReduction_High", "DetailWeighting_1", "DetailWeighting_2", "OverlappingSupport_Off",
    "OverlappingSupport_Low", "OverlappingSupport_Medium", "OverlappingSupport_High", "NotelessLeftMargin_None",
    "NotelessLeftMargin_Thin", "NotelessLeftMargin_Medium", "NotelessLeftMargin_Wide",
};
constexpr size_t kOptionNameCount = sizeof OptionNames / sizeof OptionNames[0];

// "HNPOP_" and the name, made once.
const std::vector<std::string>& Identifiers()
{
    // Filled once and never changed afterwards, so the character pointers that identifierByName
    // returns stay valid. The order is that of OptionNames, which lets one index serve both.
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out;
        for (const char* n : OptionNames)
            out.push_back(std::string("HNPOP_") + n);
        return out;
    }();
    return ids;
}

bool SameText(const std::u16string& a, const TCHAR* b) { return b && CompareTextNoCase(a.c_str(), b) == 0; }

void Report(int32_t line, const char* file, const char* what)
{
    const std::string text = "Line " + std::to_string(line) + " in " + file + " - " + what;
    reportErrorText(nullptr, Utf8ToWide(text.c_str()).c_str());
}

// The file's lines, or nothing when it cannot be read or lacks the byte-order mark.
bool ReadLines(const TCHAR* path, std::vector<std::u16string>& lines)
{
    // Binary mode keeps CR and LF bytes as they are; any translation would upset the pairing of
    // bytes into units.
    std::ifstream in(WideToUtf8(path), std::ios::binary);
    if (!in)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The casts are needed because char may be signed, in which case a 0xFF byte would compare as
    // -1.
    if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != 0xFF || static_cast<uint8_t>(bytes[1]) != 0xFE)
        return false;
    std::u16string line;
    bool pending = false;
    // Starts after the byte-order mark and takes two bytes at a time; an odd byte at the end is
    // ignored.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
        if (c == u'\r') {
            // Empty lines are kept too, so that a position in the list plus one is the line number
            // in the file.
            lines.push_back(line);
            line.clear();
            pending = false;
            // Looks at the next unit. Skipping its two bytes here, plus the loop's own step, moves
            // past the LF; an LF that does not follow a CR stays in the line.
            if (i + 3 < bytes.size() && bytes[i + 2] == '\n' && bytes[i + 3] == 0)
                i += 2;
            continue;
        }
        if (line.size() < static_cast<size_t>(kLineUnits - 1))
            line += c;
        pending = true;
    }
    // A last line without a CR is still kept, while a file ending in a CR gains no extra empty
    // line.
    if (pending)
        lines.push_back(line);
    return true;
}

struct Command {
    std::u16string code, argument;
};
enum class LineKind { Skip, End, Empty, Command };

LineKind Classify(const std::u16string& line, Command& c)
{
    // Lines of fewer than two units cannot hold a command code and are passed over like remarks.
    if (line.size() < 2 || line.compare(0, 2, u"//") == 0)
        return LineKind::Skip;
    if (line.compare(0, 2, u"<<") == 0)
        return LineKind::End;
    // The first two units are the code whatever they are, so "-- Size_Small" splits into "--" and
    // "Size_Small". Only spaces are skipped after the code, not tabs, and spaces at the end remain
    // part of the argument and of any name comparison.
    c.code = line.substr(0, 2);
    size_t at = 2;
    while (at < line.size() && line[at] == u' ')
        ++at;
    c.argument = line.substr(at);
    return c.argument.empty() ? LineKind::Empty : LineKind::Command;
}

// Each command line of a resource file in turn with its number from 1: blank and comment lines
// passed over, a command with nothing after it reported, the end mark ending the walk, as does a
// visitor answering false.
template <typename Visit>
void ForEachCommand(const std::vector<std::u16string>& lines, const char* file, Visit visit)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        const int32_t number = static_cast<int32_t>(i + 1);
        Command c;
        const LineKind kind = Classify(lines[i], c);
        if (kind == LineKind::Skip)
            continue;
        if (kind == LineKind::End)
            break;
        if (kind == LineKind::Empty) {
            Report(number, file, "Nothing found after command");
            continue;
        }
        // The whole line is passed along with the split one because parameter lines are stored
        // uncut at the front, including the two units Classify took for a code.
        if (!visit(number, c, lines[i]))
            break;
    }
}

std::u16string Library(const TCHAR* name)
{
    TCHAR path[kFolderPathUnits];
    GetLibraryPath(path, name);
    return path;
}

std::u16string Resource(const TCHAR* name)
{
    TCHAR path[kFolderPathUnits];
    GetResourcePath(path, name);
    return path;
}

void PutLine16(std::string& out, const std::u16string& text)
{
    for (char16_t c : text + u"\r\n") {
        // The low byte goes first whatever the machine's byte order, matching how ReadLines joins
        // the pairs: 'A' is written as 41 00.
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
}

// A failed open is reported by the file layer ("ER_noopen_").
bool WriteWhole(const TCHAR* path, const std::string& bytes)
{
    std::FILE* out = File_Open(path, kFileOpenWrite, true, 0);
    if (!out)
        return false;
    FileErrorBlock* failed = File_WriteBytes(out, bytes.data(), static_cast<int32_t>(bytes.size()));
    // The file is closed even after a failed write, and the result is true only if both steps
    // succeed, since buffered data may fail to reach the disk until the close.
    FileErrorBlock* closed = File_Close(out);
    return !failed && !closed;
}

}   // namespace

HNPCatalogue& StyleCatalogue()
{
    static HNPCatalogue catalogue;
    return catalogue;
}

int32_t objectTypeByName(const TCHAR* name)
{
    for (int32_t t = 0; t < kStyleObjectTypes; ++t)
        if (name && CompareTextNoCase(ObjectTypes[t], name) == 0)
            return t;
    return -1;
}

// The index is the option's position in the catalogue as loaded now, and styles store these
// positions instead of names. The parameters therefore have to be read before the styles, and
// reading different parameters later changes what stored indexes refer to.
int32_t optionIndexByName(int32_t type, const TCHAR* name)
{
    if (type < 0 || type >= kStyleObjectTypes)
        return -1;
    const std::vector<HNPOption>& options = StyleCatalogue().options[type];
    for (size_t i = 0; i < options.size(); ++i)
        if (SameText(options[i].name, name))
            return static_cast<int32_t>(i);
    return -1;
}

const char* identifierByName(const TCHAR* name)
{
    if (!name)
        return nullptr;
    // Compares without regard to case and returns the prefixed form, so "size_small" yields
    // "HNPOP_Size_Small".
    for (size_t i = 0; i < kOptionNameCount; ++i)
        if (CompareTextNoCase(Utf8ToWide(OptionNames[i]).c_str(), name) == 0)
            return Identifiers()[i].c_str();
    return nullptr;
}

void optionGroupOf(const TCHAR* name, std::u16string& out)
{
    out = name ? name : u"";
    // The search starts at the second unit so that a leading underscore does not give an empty
    // group. "NoteheadType_BulbNoSlant" becomes "NoteheadType", "_A_B" becomes "_A", and a name
    // without an underscore is kept whole.
    const size_t underscore = out.size() > 1 ? out.find(u'_', 1) : std::u16string::npos;
    if (underscore != std::u16string::npos)
        out.resize(underscore);
}

// Styles are left in place with their stored indexes, which is why the writers below check each
// index against the list before using it.
void freeHNPParameters()
{
    for (std::vector<HNPOption>& options : StyleCatalogue().options)
        options.clear();
}

void readHNPParameters() { readHNPParametersFrom(Resource(u"HNPParameters").c_str()); }

void readHNPParametersFrom(const TCHAR* path)
{
    std::vector<std::u16string> lines;
    // A file that cannot be read returns before the old parameters are freed, so these stay in
    // use.
    if (!ReadLines(path, lines))
        return;
    freeHNPParameters();
    const char* file = "HNPParameters.txt";
    int32_t type = -1;
    // Points into an options vector, whose elements may move when it grows. It is therefore set
    // again after each push_back and never carried across one.
    HNPOption* option = nullptr;
    ForEachCommand(lines, file, [&](int32_t number, const Command& c, const std::u16string& line) {
        if (c.code == u"||") {
            type = objectTypeByName(c.argument.c_str());
            if (type < 0)
                Report(number, file, "Unknown object type");
            // A new object type closes the open option, so parameter lines directly after the
            // header are reported instead of joining the previous type's last option.
            option = nullptr;
        } else if (c.code == u"--") {
            // The lines after a refused option belong to no option: they are not given to the one before.
            std::vector<HNPOption>& options = StyleCatalogue().options[type < 0 ? 0 : type];
            option = nullptr;
            // Without a valid type the reference above is bound to list 0 merely to have a target;
            // this test comes first, so nothing is added to that list.
            if (type < 0)
                Report(number, file, "No object type header found before option");
            else if (c.argument.size() >= kOptionNameUnits)
                Report(number, file, "Option name string too long");
            else if (options.size() < static_cast<size_t>(kMaxOptionsPerType)) {
                // The count is 8-bit: options past the 255th are not kept.
                options.push_back(HNPOption{c.argument, identifierByName(c.argument.c_str()), {}});
                // Only a stored option is opened. After a refused or surplus one the pointer stays
                // null, and the lines that follow go to the report below.
                option = &options.back();
            }
        } else if (!option) {
            Report(number, file, "No object type header or option index found before parameter");
        } else if (option->lines.size() > static_cast<size_t>(kMaxOptionLines - 1)) {
            Report(number, file, "Too many parameters for option, some will be missing");
        } else {
            // The raw line is stored, not the argument, because its first two units belong to the
            // parameter text. Anything past 255 units is cut off.
            option->lines.push_back(line.substr(0, kKeptLineUnits));
        }
        // A fault costs only its own line; the walk goes on to the end mark or the end of the
        // file.
        return true;
    });
}

void readHNPStyles() { readHNPStylesFrom(Resource(u"HNPStyles").c_str()); }

// Needs the parameters loaded beforehand, since each option name is turned into an index through
// optionIndexByName. With empty option lists every option line would be reported as not found.
void readHNPStylesFrom(const TCHAR* path)
{
    std::vector<std::u16string> lines;
    if (!ReadLines(path, lines))
        return;
    HNPCatalogue& cat = StyleCatalogue();
    // Cleared only after the file has been read, so a missing file leaves the styles alone. A
    // successful read replaces the whole list, including styles made by duplicating.
    cat.styles.clear();
    const char* file = "HNPStyles.txt";
    int32_t type = -1;
    ForEachCommand(lines, file, [&](int32_t number, const Command& c, const std::u16string&) {
        if (c.code == u">>") {
            if (cat.styles.size() >= static_cast<size_t>(kMaxStyles)) {
                Report(number, file, "Too many styles, some will be missing");
                // Ends the walk, so everything after the surplus style is ignored; the other
                // faults return true and lose just their line.
                return false;
            }
            if (c.argument.size() >= kStyleNameUnits) {
                Report(number, file, "Style name too long");
                return true;
            }
            HNPStyle style;
            style.name = c.argument;
            // Marks the style as one that writeHNPStyles leaves out.
            style.builtIn = true;
            cat.styles.push_back(style);
            // Options need an object type header of their own under each style; without this reset
            // they would fall under the last type of the style before.
            type = -1;
        } else if (c.code == u"||") {
            if (cat.styles.empty()) {
                Report(number, file, "No style header found before object type");
                return true;
            }
            type = objectTypeByName(c.argument.c_str());
            if (type < 0)
                Report(number, file, "Unknown object type");
        } else if (c.code == u"--") {
            if (type < 0 || cat.styles.empty()) {
                Report(number, file, "No object type header found before option");
                return true;
            }
            // Options always go to the style added last. Their order is kept and a repeated name
            // is stored twice.
            std::vector<uint16_t>& chosen = cat.styles.back().options[type];
            if (chosen.size() >= static_cast<size_t>(kMaxStyleOptions)) {
                Report(number, file, "Too many options for object type, some will be missing");
                return true;
            }
            const int32_t index = optionIndexByName(type, c.argument.c_str());
            if (index < 0)
                Report(number, file, "Option name not found in object options parameters list");
            else
                chosen.push_back(static_cast<uint16_t>(index));
        }
        return true;
    });
    // The indexes are not carried along because they refer to positions in the list that was just
    // replaced.
    sortStyles(false);
    // A current index past the end falls back to the first style. With no styles it is 0 as well,
    // and writeStyleParameters then refuses it.
    if (cat.current >= static_cast<int32_t>(cat.styles.size()))
        cat.current = 0;
}

bool writeHNPStyles()
{
    // The byte-order mark that ReadLines demands; without it the file would be rejected as a
    // whole.
    std::string out("\xFF\xFE", 2);
    for (const char16_t* line :
         {u"// This file contains handwriting styles", u"// that can be selected to optimize the",
          u"// handwritten recognition results in"})
        PutLine16(out, line);
    PutLine16(out, std::u16string(u"// ") + kProductName);
    PutLine16(out, u"");
    for (const char16_t* line :
         {u"// Key to symbols at beginning of lines:", u"// \t// \tRemark", u"// \t>> \tStyle name",
          u"// \t|| \tObject type", u"// \t-- \tOption type", u"// \t<< \tEnd of file"})
        PutLine16(out, line);
    const HNPCatalogue& cat = StyleCatalogue();
    for (const HNPStyle& style : cat.styles) {
        if (style.builtIn)
            continue;
        PutLine16(out, u"");
        PutLine16(out, u"");
        PutLine16(out, u">> " + style.name);
        for (int32_t t = 0; t < kStyleObjectTypes; ++t) {
            // A type without options gets no header, which reads back the same, as a style starts
            // with empty lists.
            if (style.options[t].empty())
                continue;
            PutLine16(out, u"");
            PutLine16(out, std::u16string(u"|| ") + ObjectTypes[t]);
            for (uint16_t index : style.options[t])
                if (index < cat.options[t].size())
                    PutLine16(out, u"-- " + cat.options[t][index].name);
        }
    }
    PutLine16(out, u"");
    PutLine16(out, u"");
    // The first two units are the end mark for Classify; the rest of the line is for people, and
    // PutLine16 adds the line end it speaks of.
    PutLine16(out, u"<< End of file - this line must be followed by a carriage-return");
    return WriteWhole(Library(u"HNPStyles.txt").c_str(), out);
}

bool writeStyleParameters(const TCHAR* path, int32_t style)
{
    const HNPCatalogue& cat = StyleCatalogue();
    if (style < 0 || style >= static_cast<int32_t>(cat.styles.size()))
        return false;
    std::string out = "%\r\n% generated by " + WideToUtf8(kProductName) + "\r\n\r\n";
    // Starts at 1 because type 0, "Presets", contributes no parameter lines. The rest follow in
    // object type order and then in the order chosen in the style, written as narrow text and not
    // as UTF-16.
    for (int32_t t = 1; t < kStyleObjectTypes; ++t)
        for (uint16_t index : cat.styles[static_cast<size_t>(style)].options[t])
            if (index < cat.options[t].size())
                for (const std::u16string& line : cat.options[t][index].lines)
                    out += std::string(WideToNarrow(line.c_str())) + "\r\n";
    return WriteWhole(path, out);
}

std::vector<char> readCustomParameters()
{
    const std::u16string path = Library(u"HNPC_Custom");
    // Uses the current style, not the selected one. The parameters pass through a file in the
    // library folder, which is overwritten each time; an invalid style or a failed write gives an
    // empty result.
    if (!writeStyleParameters(path.c_str(), StyleCatalogue().current))
        return {};
    std::ifstream in(WideToUtf8(path.c_str()), std::ios::binary);
    if (!in)
        return {};
    return std::vector<char>((std::istreambuf_iterator<char>(in)), {});
}

void sortStyles(bool keepIndexes)
{
    HNPCatalogue& cat = StyleCatalogue();
    const size_t n = cat.styles.size();
    // Written as pass + 1 < n because n is unsigned: n - 1 would wrap round for an empty list.
    // Each pass carries the largest remaining name to the end, so the inner loop gets shorter.
    for (size_t pass = 0; pass + 1 < n; ++pass)
        for (size_t i = 0; i + 1 < n - pass; ++i) {
            // Equal names are not swapped, so styles whose names differ only in case keep their
            // relative order.
            if (CompareTextNoCase(cat.styles[i].name.c_str(), cat.styles[i + 1].name.c_str()) <= 0)
                continue;
            std::swap(cat.styles[i], cat.styles[i + 1]);
            if (!keepIndexes)
                continue;
            // Each index follows its style through the swap: if current is 2 and styles 2 and 3
            // change places, it becomes 3. The else keeps the second test from moving it straight
            // back.
            for (int32_t* index : {&cat.current, &cat.selected}) {
                if (*index == static_cast<int32_t>(i))
                    *index = static_cast<int32_t>(i + 1);
                else if (*index == static_cast<int32_t>(i + 1))
                    *index = static_cast<int32_t>(i);
            }
        }
}

void duplicateStyle(int32_t index)
{
    HNPCatalogue& cat = StyleCatalogue();
    if (index < 0 || index >= static_cast<int32_t>(cat.styles.size()) || cat.styles.size() >= static_cast<size_t>(kMaxStyles))
        return;
    // A copy by value, since the insertion below may move the styles in memory.
    HNPStyle copy = cat.styles[static_cast<size_t>(index)];
    copy.builtIn = false;
    // The copy takes the next number after every style of the same base name, its own included.
    std::u16string base = copy.name;
    // Splits off the digits at the end. "Pen 4" gives the base "Pen " and n = 4; its own entry
    // then raises n to 5, so the copy is called "Pen 5". A plain "Pen" counts as 1 and its copy
    // becomes "Pen 2".
    size_t digits = base.size();
    while (digits > 0 && base[digits - 1] >= u'0' && base[digits - 1] <= u'9')
        --digits;
    int64_t n = 1;
    // At most nine digits are converted, so the number always fits and std::stoll cannot throw for
    // range; the test before it ensures there is at least one digit.
    if (digits < base.size())
        n = std::max<int64_t>(1, std::stoll(WideToUtf8(base.substr(digits, 9).c_str())));
    base.resize(digits);
    for (size_t i = 0; i < cat.styles.size(); ++i) {
        const std::u16string& other = cat.styles[i].name;
        if (other.compare(0, base.size(), base) != 0)
            continue;
        int64_t m = 0;
        // Reads at most eight digits right after the base. A name with none there counts as 1
        // below.
        for (size_t k = base.size(); k < other.size() && k < base.size() + 8 && other[k] >= u'0' && other[k] <= u'9'; ++k)
            m = m * 10 + (other[k] - u'0');
        m = std::max<int64_t>(1, m);
        if (m >= n)
            n = m + 1;
    }
    copy.name = base;
    if (n >= 2) {
        // A space goes in only after an unaccented letter; a base that already ends in a space,
        // such as "Pen ", needs no second one.
        const bool letter = !base.empty() && ((base.back() >= u'a' && base.back() <= u'z') ||
                                              (base.back() >= u'A' && base.back() <= u'Z'));
        std::u16string number = Utf8ToWide(std::to_string(n).c_str());
        if (letter)
            number.insert(number.begin(), u' ');
        // If the number would make the name reach 256 units, it is left off and the copy carries
        // the bare base name.
        if (base.size() + number.size() < kStyleNameUnits)
            copy.name += number;
    }
    cat.styles.insert(cat.styles.begin() + index + 1, copy);
    // The copy sits directly after its original and becomes the selected style.
    cat.selected = index + 1;
}

void deleteStyle(int32_t index)
{
    HNPCatalogue& cat = StyleCatalogue();
    if (index < 0 || index >= static_cast<int32_t>(cat.styles.size()))
        return;
    cat.styles.erase(cat.styles.begin() + index);
    // If current pointed past the shortened list it moves to the last style: with three styles and
    // current 2, a deletion leaves it at 1. Deleting the only style gives -1, which
    // writeStyleParameters refuses.
    if (cat.current >= static_cast<int32_t>(cat.styles.size()))
        cat.current = static_cast<int32_t>(cat.styles.size()) - 1;
}

void setSelectedStyle(int32_t index, bool remember)
{
    // The index is stored as given, without a range check, so the caller has to pass a valid one.
    StyleCatalogue().selected = index;
    // Without remember, -1 replaces any index remembered earlier instead of leaving it in place.
    StyleCatalogue().menuRemembered = remember ? index : -1;
}

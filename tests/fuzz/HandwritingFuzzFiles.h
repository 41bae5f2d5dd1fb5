// What the handwriting files' fuzz program and its seed writer share: the reader each first byte
// picks, and the parameter and style files the style readers are given beside the input, so that
// the seeds' style names find their options.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

enum class HandwritingFuzzReader : uint8_t
{
    Project,        // a project file (".zxh")
    Score,          // a library page's handwriting score (".vlm")
    MultiPart,      // a multi-part document
    Presets,        // the symbol templates (Predefined.vlp)
    Profile,        // the user profile's side file (its 10 bytes first), then the profile
    Parameters,     // HNPParameters, the fixed styles read after it
    Styles,         // HNPStyles, read after the fixed parameters
    Settings,       // QuiverelState.prefs
    ViewState,      // QuiverelState.ui
    PageDocument,   // a page document (".qxi")
};
constexpr uint8_t kHandwritingFuzzReaders = 10;

// Lines as the style resources hold them: UTF-16 little-endian with a byte-order mark, CR LF.
inline std::string HandwritingFuzzTextFile(std::initializer_list<const char16_t*> lines)
{
    std::string bytes("\xFF\xFE", 2);
    for (const char16_t* line : lines)
        for (char16_t unit : std::u16string(line) + u"\r\n") {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
    return bytes;
}

inline std::string HandwritingFuzzParameterFile()
{
    return HandwritingFuzzTextFile({u"// parameters", u"|| NoteHeads", u"-- BulbHeads_On", u"HEAD 1", u"HEAD 2",
                                    u"-- BulbHeads_Off", u"HEAD 0", u"|| BeamGroups", u"-- BeamFit_Good", u"BEAM 4",
                                    u"|| Rests", u"-- RestMaxTails_3", u"REST 3", u"<< End of file"});
}

inline std::string HandwritingFuzzStyleFile()
{
    return HandwritingFuzzTextFile({u"// styles", u">> Thin", u"|| NoteHeads", u"-- BulbHeads_Off",
                                    u"-- BulbHeads_On", u"|| BeamGroups", u"-- BeamFit_Good", u">> Broad 2",
                                    u"|| Rests", u"-- RestMaxTails_3", u"<< End of file"});
}

// The bar padder of the MusicXML writer: writes the padding rests of a bar as rest notes.
#pragma once

#include "export/BarPadder.h"
#include "platform/TChar.h"

class CMXMLWriter;

class CBarPadderXML : public CBarPadder {
public:
    CBarPadderXML(CMXMLWriter& writer, int32_t divisions) : writer_(writer), divisions_(divisions) {}
    void PadWithRest(CReaderTimeline& timeline, const CBeatCounter& duration, int voice) override;
    void PadWithBarRest(CReaderTimeline& timeline, const CBeatCounter& duration, int voice) override;

private:
    void WriteRest(CReaderTimeline& timeline, const CBeatCounter& duration, int voice, bool wholeBar);
    CMXMLWriter& writer_;
    int32_t divisions_;
};

// The MusicXML type of a note value 1/n ("whole" ... "128th"), or null.
const TCHAR* MXMLNoteTypeOfDenominator(int64_t n);

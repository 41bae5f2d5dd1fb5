/*
 * Carries out scans as a TWAIN conversation with both sides in one place, the answers coming from
 * a SANE scanner. Operations other than opening the manager go through Call, which checks
 * TwainState; DSM_Entry then routes them to Control or Image, which work on Source. TWAcquire
 * opens and enables the source, which queues MSG_XFERREADY, and ScanFinished fetches the picture,
 * checks it and passes it on. Ending a transfer queues MSG_CLOSEDSREQ, and the TwainProcessEvent
 * that takes it disables and closes the source.
 */
#include "pages/TwainSequence.h"

#include "pages/ScanBusy.h"
#include "pages/ScanLog.h"
#include "pages/ScannedPage.h"
#include "pages/ScannerPlugin.h"
#include "platform/Messages.h"
#include "platform/TChar.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <memory>

using namespace twain;

// The program's side of the conversation. Its flags follow the return codes of the wrappers, so a
// direct DSM_Entry call that opens or closes the source would leave sourceOpen out of step with
// Source.scanner.
TwainStateRecord TwainState;

namespace {

// The source as SANE sees it, and what the source manager keeps between calls.
struct SourceRecord {
    // Null while no source is open; Control and Image test it before any work that needs the
    // device.
    std::unique_ptr<SaneScanner> scanner;
    // Messages waiting for MSG_PROCESSEVENT, oldest first; each such call takes one.
    std::deque<uint16_t> events;
    // A scanned picture, valid while holding is set. It stays here until MSG_ENDXFER or until the
    // record is replaced.
    SaneImage held;
    bool holding = false;
    // 1 from a successful scan until the transfer is ended, otherwise 0.
    int32_t pending = 0;
    // Kept in dots per inch whatever units says, so changing the units alters the reported number
    // but not the scan.
    int32_t dpi = 300;
    uint16_t pixelType = TWPT_GRAY;
    uint16_t units = TWUN_INCHES;
    TwainCallback callback = nullptr;
};
// Replaced as a whole on opening and closing, so resolution, pixel type, units and queued events
// go back to their defaults; settings have to be made after the source is opened.
SourceRecord Source;

// Reads one item in the machine's byte order, sign-extending the signed types. Fixed point (type
// 7) comes back as its raw 32 bits, which Values divides by 65536. The bytes are copied with
// memcpy because an item in a byte buffer can't simply be read through a wider pointer.
int64_t ReadItem(const uint8_t* p, uint16_t type)
{
    switch (type) {
    case 0: return int8_t(p[0]);
    case 3: return p[0];
    case 1: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case 4: case 6: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case 2: case 7: { int32_t v; std::memcpy(&v, p, 4); return v; }
    case 5: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    default: return 0;
    }
}

// The reverse of ReadItem: keeps the low bytes of v, so -1 in a two-byte item is stored as FFFF
// and reads back as -1 for type 1 or 65535 for type 4. Sizes other than 1, 2 and 4 write nothing.
void WriteItem(uint8_t* p, uint16_t type, int64_t v)
{
    const int32_t size = TwainItemSize(type);
    if (size == 1) {
        p[0] = uint8_t(v);
    } else if (size == 2) {
        const uint16_t w = uint16_t(v);
        std::memcpy(p, &w, 2);
    } else if (size == 4) {
        const uint32_t w = uint32_t(v);
        std::memcpy(p, &w, 4);
    }
}

// The resolution as TWAIN's 16.16 fixed point in the source's units.
int32_t ResolutionFix(int32_t dpi, uint16_t units)
{
    // 300 dpi gives 300 * 65536 = 19660800 in inches; in centimetres it is 118.1102 dots, stored
    // as 7740472.
    const double value = units == TWUN_CENTIMETERS ? dpi / 2.54 : double(dpi);
    return int32_t(std::lround(value * 65536.0));
}

// Undoes ResolutionFix up to its rounding: 7740472 in centimetres comes back as about 299.99998,
// so callers round the result or compare it with a margin.
double ResolutionDpi(int32_t fix, uint16_t units)
{
    const double value = fix / 65536.0;
    return units == TWUN_CENTIMETERS ? value * 2.54 : value;
}

uint16_t GetCapability(TwainCapability& c)
{
    SaneScanner* s = Source.scanner.get();
    switch (c.cap) {
    case ICAP_XRESOLUTION:
        // SetValues multiplies by 65536 again, so the fixed-point number from ResolutionFix
        // arrives in the container unchanged.
        c.SetValues(TWON_ONEVALUE, TWTY_FIX32, {ResolutionFix(Source.dpi, Source.units) / 65536.0});
        return TWRC_SUCCESS;
    case ICAP_PIXELTYPE: {
        std::vector<double> values{0, 0};   // current and default index, then the types
        if (s->OffersBlackAndWhite())
            values.push_back(TWPT_BW);
        if (s->OffersGrey())
            values.push_back(TWPT_GRAY);
        // Turns the current pixel type into its index among the types offered. With both offered
        // the list is {0, 0, 0, 1}, and grey, found at position 3, sets the index to 1. A current
        // type that isn't offered leaves index 0.
        for (size_t i = 2; i < values.size(); ++i)
            if (values[i] == Source.pixelType)
                values[0] = double(i - 2);
        c.SetValues(TWON_ENUMERATION, TWTY_UINT16, values);
        return TWRC_SUCCESS;
    }
    case ICAP_UNITS:
        c.SetValues(TWON_ONEVALUE, TWTY_UINT16, {double(Source.units)});
        return TWRC_SUCCESS;
    case ICAP_XFERMECH:   // pictures are handed over in memory only
        c.SetValues(TWON_ENUMERATION, TWTY_UINT16, {0, 0, double(TWSX_NATIVE)});
        return TWRC_SUCCESS;
    case ICAP_IMAGEFILEFORMAT:
        c.SetValues(TWON_ENUMERATION, TWTY_UINT16, {0, 0, double(TWFF_TIFF)});
        return TWRC_SUCCESS;
    default:
        return TWRC_FAILURE;
    }
}

uint16_t SetCapability(const TwainCapability& c)
{
    // Empty when the container has no complete item or its type isn't numeric.
    const std::vector<double> values = c.Values();
    if (values.empty())
        return TWRC_FAILURE;
    // An enumeration carries its current index, its default index and then the choices, so the
    // value meant is the one the current index points to: {1, 0, 0, 1} selects position 3, the
    // value 1. Other containers, and enumerations without choices, use their first value.
    const double value = c.containerType == TWON_ENUMERATION && values.size() > 2
                             ? values[2 + size_t(std::max(0.0, values[0]))]
                             : values[0];
    switch (c.cap) {
    case ICAP_XRESOLUTION: {
        // The value is read in the units in force now, so ICAP_UNITS has to be set before a
        // resolution in centimetres. Rounding brings 299.99998 back to 300 before the scanner is
        // asked whether it offers it.
        const int32_t dpi = int32_t(std::lround(Source.units == TWUN_CENTIMETERS ? value * 2.54 : value));
        if (!Source.scanner->OffersResolution(dpi))
            return TWRC_FAILURE;
        Source.dpi = dpi;
        return TWRC_SUCCESS;
    }
    case ICAP_PIXELTYPE:
        if (value != TWPT_BW && value != TWPT_GRAY)
            return TWRC_FAILURE;
        Source.pixelType = uint16_t(value);
        return TWRC_SUCCESS;
    case ICAP_UNITS:
        if (value != TWUN_INCHES && value != TWUN_CENTIMETERS)
            return TWRC_FAILURE;
        Source.units = uint16_t(value);
        return TWRC_SUCCESS;
    case ICAP_XFERMECH:
        return value == TWSX_NATIVE ? TWRC_SUCCESS : TWRC_FAILURE;
    default:
        return TWRC_FAILURE;
    }
}

// The source scans when the program asks for the image's information, the first step of a transfer.
uint16_t ImageInfo(TwainImageInfo* info)
{
    // A picture already held is described again without a second scan. When setting up or scanning
    // fails, holding stays false, so a later request tries again and the native transfer is
    // refused meanwhile.
    if (!Source.holding) {
        SaneScanner& s = *Source.scanner;
        if (s.SetMode(Source.pixelType == TWPT_BW) != kSaneGood || s.SetResolution(Source.dpi) != kSaneGood ||
            s.Scan(Source.held) != kSaneGood)
            return TWRC_FAILURE;
        Source.holding = true;
        Source.pending = 1;
    }
    info->xResolution = info->yResolution = ResolutionFix(Source.dpi, Source.units);
    info->width = Source.held.width;
    info->height = Source.held.height;
    info->bitsPerPixel = int16_t(Source.held.depth);
    return TWRC_SUCCESS;
}

std::string ChosenScanner()
{
    // The scanner chosen through the plug-in hook goes first; without a hook or a choice the first
    // listed device is taken. An empty result means there is no device, which MSG_USERSELECT
    // answers with TWRC_CANCEL.
    const std::u16string selected =
        ScannerPluginHooks.selectedScanner ? ScannerPluginHooks.selectedScanner() : std::u16string();
    if (!selected.empty())
        return WideToUtf8(selected.c_str());
    const std::vector<SaneDeviceInfo> devices = SaneListDevices(false);
    return devices.empty() ? std::string() : devices.front().name;
}

uint16_t Control(uint16_t dataType, uint16_t message, void* data)
{
    // The manager and identity operations come before the scanner test because they have to work
    // while no source is open.
    switch (dataType) {
    case DAT_PARENT:
        if (message == MSG_OPENDSM)
            return SaneStart() ? TWRC_SUCCESS : TWRC_FAILURE;
        return message == MSG_CLOSEDSM ? TWRC_SUCCESS : TWRC_FAILURE;
    case DAT_IDENTITY: {
        auto* identity = static_cast<TwainIdentity*>(data);
        if (message == MSG_USERSELECT) {
            const std::string name = ChosenScanner();
            if (name.empty())
                return TWRC_CANCEL;
            identity->productName = name;
            return TWRC_SUCCESS;
        }
        if (message == MSG_OPENDS) {
            // The new scanner is opened before Source is replaced, so a failed opening leaves the
            // existing record as it was.
            auto scanner = std::make_unique<SaneScanner>();
            if (!identity || scanner->Open(identity->productName) != kSaneGood)
                return TWRC_FAILURE;
            Source = SourceRecord{};
            Source.scanner = std::move(scanner);
            return TWRC_SUCCESS;
        }
        if (message == MSG_CLOSEDS) {
            Source = SourceRecord{};
            return TWRC_SUCCESS;
        }
        return TWRC_FAILURE;
    }
    default:
        break;
    }
    // From here on an open scanner is required.
    if (!Source.scanner)
        return TWRC_FAILURE;
    switch (dataType) {
    case DAT_USERINTERFACE:
        if (message == MSG_ENABLEDS) {
            Source.events.push_back(MSG_XFERREADY);   // no interface of its own: ready at once
            return TWRC_SUCCESS;
        }
        if (message == MSG_DISABLEDS) {
            // Drops messages not yet processed, so a disabled source can't still announce a
            // transfer.
            Source.events.clear();
            return TWRC_SUCCESS;
        }
        return TWRC_FAILURE;
    case DAT_CALLBACK:
        if (message != MSG_REGISTER_CALLBACK)
            return TWRC_FAILURE;
        Source.callback = reinterpret_cast<TwainCallback>(data);
        return TWRC_SUCCESS;
    case DAT_EVENT: {
        auto* event = static_cast<TwainEvent*>(data);
        if (message != MSG_PROCESSEVENT || !event)
            return TWRC_FAILURE;
        // Cleared first, so the caller sees MSG_NULL when the queue is empty.
        event->message = MSG_NULL;
        if (Source.events.empty())
            return TWRC_NOTDSEVENT;
        event->message = Source.events.front();
        Source.events.pop_front();
        return TWRC_DSEVENT;
    }
    case DAT_CAPABILITY: {
        auto* capability = static_cast<TwainCapability*>(data);
        if (!capability)
            return TWRC_FAILURE;
        return message == MSG_GET ? GetCapability(*capability)
               : message == MSG_SET ? SetCapability(*capability)
                                    : TWRC_FAILURE;
    }
    case DAT_PENDINGXFERS: {
        auto* count = static_cast<int32_t*>(data);
        // Forgets the picture and asks the program to close the source. The request is only
        // queued, so the source stays open and can still answer capability requests until the
        // event is processed.
        if (message == MSG_ENDXFER) {
            Source.pending = 0;
            Source.holding = false;
            Source.held = SaneImage{};
            Source.events.push_back(MSG_CLOSEDSREQ);
        } else if (message != MSG_GET) {
            return TWRC_FAILURE;
        }
        // The count is optional; after MSG_ENDXFER it is 0.
        if (count)
            *count = Source.pending;
        return TWRC_SUCCESS;
    }
    default:
        return TWRC_FAILURE;
    }
}

uint16_t Image(uint16_t dataType, uint16_t message, void* data)
{
    if (!Source.scanner || message != MSG_GET || !data)
        return TWRC_FAILURE;
    if (dataType == DAT_IMAGEINFO)
        return ImageInfo(static_cast<TwainImageInfo*>(data));
    if (dataType == DAT_IMAGENATIVEXFER) {
        // The scan happens in ImageInfo, so DAT_IMAGEINFO has to succeed before this. The picture
        // is copied and remains held until MSG_ENDXFER.
        if (!Source.holding)
            return TWRC_FAILURE;
        *static_cast<SaneImage*>(data) = Source.held;
        return TWRC_XFERDONE;
    }
    return TWRC_FAILURE;   // file transfers are not offered (no ICAP_XFERMECH 3)
}

// The common gate of the wrappers: without an identity or an open manager nothing reaches
// DSM_Entry. toSource is cleared for operations addressed to the manager, which get a null
// destination.
uint16_t Call(uint32_t dataGroup, uint16_t dataType, uint16_t message, void* data, bool toSource = true)
{
    if (!TwainState.identitySet || !TwainState.managerOpen)
        return TWRC_REFUSED;
    return DSM_Entry(&TwainState.application, toSource ? &TwainState.source : nullptr, dataGroup, dataType, message,
                     data);
}

} // namespace

int32_t TwainItemSize(uint16_t itemType)
{
    // Indexed by item type. Type 8 has size 0, and types 9 to 12 are larger than the four bytes
    // Values can read as a number.
    static const int32_t sizes[13] = {1, 2, 4, 1, 2, 4, 2, 4, 0, 32, 64, 128, 256};
    return itemType < 13 ? sizes[itemType] : 0;
}

std::vector<double> TwainCapability::Values() const
{
    std::vector<double> values;
    const int32_t size = TwainItemSize(itemType);
    if (size <= 0 || size > 4)
        return values;
    // Steps through whole items, so leftover bytes are ignored: five bytes of a two-byte type give
    // two values.
    for (size_t at = 0; at + size_t(size) <= handle.size(); at += size_t(size)) {
        const int64_t v = ReadItem(handle.data() + at, itemType);
        values.push_back(itemType == twain::TWTY_FIX32 ? double(v) / 65536.0 : double(v));
    }
    return values;
}

void TwainCapability::SetValues(uint16_t container, uint16_t type, const std::vector<double>& values)
{
    containerType = container;
    itemType = type;
    const int32_t size = TwainItemSize(type);
    // Sized and zeroed before writing. A type of size 0 leaves the container empty, and one larger
    // than four bytes leaves it zero-filled, since WriteItem skips it.
    handle.assign(values.size() * size_t(std::max(size, 0)), 0);
    for (size_t i = 0; i < values.size() && size > 0; ++i)
        WriteItem(handle.data() + i * size_t(size), type,
                  type == twain::TWTY_FIX32 ? std::lround(values[i] * 65536.0) : std::lround(values[i]));
}

uint16_t DSM_Entry(TwainIdentity*, TwainIdentity*, uint32_t dataGroup, uint16_t dataType, uint16_t message,
                   void* data)
{
    if (dataGroup == DG_CONTROL)
        return Control(dataType, message, data);
    if (dataGroup == DG_IMAGE)
        return Image(dataType, message, data);
    return TWRC_FAILURE;
}

void TwainSetIdentity(const TwainIdentity& application)
{
    TwainState.application = application;
    TwainState.identitySet = true;
}

uint16_t TwainOpenManager()
{
    if (!TwainState.identitySet)
        return TWRC_REFUSED;
    if (TwainState.managerOpen)
        return TWRC_SUCCESS;
    // Goes straight to DSM_Entry because Call would refuse while managerOpen is still false.
    const uint16_t rc = DSM_Entry(&TwainState.application, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr);
    TwainState.managerOpen = rc == TWRC_SUCCESS;
    return rc;
}

uint16_t TwainCloseManager()
{
    const uint16_t rc = Call(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr, false);
    if (rc == TWRC_SUCCESS)
        TwainState.managerOpen = false;
    return rc;
}

uint16_t TwainSelectSource()
{
    // Filled apart from TwainState.source, so a cancelled selection keeps the previous source.
    TwainIdentity chosen;
    const uint16_t rc = Call(DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &chosen, false);
    if (rc == TWRC_SUCCESS)
        TwainState.source = chosen;
    return rc;
}

uint16_t TwainOpenSource()
{
    if (TwainOpenManager() != TWRC_SUCCESS)
        return TWRC_REFUSED;
    if (TwainState.sourceOpen)
        return TWRC_SUCCESS;
    // A selection is asked for only when no source has been named yet; the name outlasts closing,
    // so later acquisitions reuse the same device.
    if (TwainState.source.productName.empty() && TwainSelectSource() != TWRC_SUCCESS)
        return TWRC_FAILURE;
    const uint16_t rc = Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &TwainState.source, false);
    TwainState.sourceOpen = rc == TWRC_SUCCESS;
    return rc;
}

uint16_t TwainCloseSource()
{
    const uint16_t rc = Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &TwainState.source, false);
    // Closing discards the whole source record, so the enabled flag goes with it even if the
    // source was never disabled.
    if (rc == TWRC_SUCCESS)
        TwainState.sourceOpen = TwainState.sourceEnabled = false;
    return rc;
}

uint16_t TwainEnableSource(bool showInterface)
{
    int32_t show = showInterface ? 1 : 0;
    const uint16_t rc = Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &show);
    TwainState.sourceEnabled = rc == TWRC_SUCCESS;
    return rc;
}

uint16_t TwainDisableSource()
{
    int32_t show = 0;
    const uint16_t rc = Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &show);
    if (rc == TWRC_SUCCESS)
        TwainState.sourceEnabled = false;
    return rc;
}

uint16_t TwainRegisterCallback(TwainCallback callback)
{
    return Call(DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, reinterpret_cast<void*>(callback));
}

uint16_t TwainProcessEvent(uint16_t* message)
{
    TwainEvent event;
    const uint16_t rc = Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    if (message)
        *message = rc == TWRC_DSEVENT ? event.message : MSG_NULL;
    // Disabling has to come first, since once the source is closed its scanner is gone and
    // MSG_DISABLEDS would fail. The caller still gets TWRC_DSEVENT and the close message
    // afterwards.
    if (rc == TWRC_DSEVENT && event.message == MSG_CLOSEDSREQ) {
        TwainDisableSource();
        TwainCloseSource();
    }
    return rc;
}

uint16_t TwainGetCapability(TwainCapability& capability)
{
    return Call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &capability);
}

uint16_t TwainSetCapability(const TwainCapability& capability)
{
    return Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, const_cast<TwainCapability*>(&capability));
}

void TwainShutDown()
{
    // Undoes the opening steps in reverse order: disabling needs an open source, and closing the
    // source needs an open manager. The identity stays set, so the manager can be opened again.
    if (TwainState.sourceEnabled)
        TwainDisableSource();
    if (TwainState.sourceOpen)
        TwainCloseSource();
    if (TwainState.managerOpen)
        TwainCloseManager();
}

bool twainselect()
{
    WriteScanLog(0, "twainselect", "Open DSM");
    if (TwainOpenManager() != TWRC_SUCCESS)
        return false;
    // An open source has to be closed before another is chosen; otherwise TwainState.source could
    // name a different device from the one in use.
    if (TwainState.sourceOpen) {
        reportMessage(nullptr, "ER_TWcloseDS");
        return false;
    }
    return TwainSelectSource() == TWRC_SUCCESS;
}

bool TWAcquire()
{
    WriteScanLog(2, "TWAcquire", "Open source");
    if (TwainOpenSource() != TWRC_SUCCESS || TwainEnableSource(false) != TWRC_SUCCESS) {
        WriteScanLog(2, nullptr, "Could not start the acquisition");
        reportMessage(nullptr, "ER_TWnoacquire");
        return false;
    }
    uint16_t message = MSG_NULL;
    // On a freshly opened source this takes the MSG_XFERREADY that enabling has just queued.
    TwainProcessEvent(&message);
    WriteScanLog(2, nullptr, "message = %04X", unsigned(message));
    bool taken = false;
    if (message == MSG_XFERREADY) {
        taken = ScanFinished(nullptr);
        TwainProcessEvent(&message);   // the close request that ends the transfer
    }
    return taken;
}

bool TWTransferImage(SaneImage& picture)
{
    // This request makes the scanner scan, so it can take long, and nothing can be transferred if
    // it fails. The record it fills is what ScanFinished checks afterwards.
    uint16_t rc = Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &TwainState.imageInfo);
    WriteScanLog(5, "TWTransferImage", "Getting image info - returned code %d", int(rc));
    if (rc != TWRC_SUCCESS)
        return false;
    int32_t pending = 0;
    rc = Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending);
    WriteScanLog(6, "TWTransferImage", "Getting pending transfers - returned code %d", int(rc));
    rc = Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &picture);
    WriteScanLog(6, nullptr, "Native transfer - returned code %d", int(rc));
    // Noted before rc is reused: the transfer is ended whether or not the picture arrived, and the
    // result must not depend on the code of that ending.
    const bool done = rc == TWRC_XFERDONE;
    rc = Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    WriteScanLog(6, nullptr, "Ending transfer - returned code %d", int(rc));
    return done;
}

const char* TwainImageRefusal(const TwainImageInfo& info, uint16_t units, bool preview)
{
    const double dpi = ResolutionDpi(info.xResolution, units);
    // The half-dot margins absorb fixed-point rounding: 600 dpi in centimetres reads back as about
    // 600.000005 and still passes. 150 dpi passes for a preview but not for a page, and a zero
    // resolution is refused in both.
    if (dpi > 600.5 || (dpi < 199.5 && !preview) || dpi < 1)
        return "TW_baddpi";
    if (info.bitsPerPixel != 1 && info.bitsPerPixel != 4 && info.bitsPerPixel != 8)
        return "TW_X1bpp";
    return nullptr;
}

bool ScanFinished(const SaneImage* picture)
{
    // Declared outside the condition because picture may point to it until the function returns.
    // When the caller supplies a picture, TwainState.imageInfo must already describe it, as it
    // isn't fetched again.
    SaneImage transferred;
    if (!picture && TWTransferImage(transferred))
        picture = &transferred;
    if (!picture || picture->data.empty()) {
        reportMessage(nullptr, "TW_notrans");
        return false;
    }
    // The resolution in the image information means nothing without its units. The source can
    // still be asked after the transfer because its close request is waiting in the queue; if it
    // doesn't answer, inches are assumed.
    TwainCapability units;
    units.cap = ICAP_UNITS;
    const uint16_t unit = TwainGetCapability(units) == TWRC_SUCCESS && !units.Values().empty()
                              ? uint16_t(units.Values()[0])
                              : TWUN_INCHES;
    // ScanBusy doubles as the preview flag: it allows low resolutions here and picks the receiver
    // of the picture below.
    if (const char* refusal = TwainImageRefusal(TwainState.imageInfo, unit, ScanBusy)) {
        reportMessage(nullptr, refusal);
        EndScanBusy(false);
        QueueWindowRedraw(OutputWindow);
        return false;
    }
    // Rounded rather than cut off, or 299.99998 would become 299.
    const int32_t dpi = int32_t(std::lround(ResolutionDpi(TwainState.imageInfo.xResolution, unit)));
    return ScanBusy ? TakePreviewImage(*picture, dpi) : TakeScannedImage(*picture, dpi);
}

uint16_t TWCallBack(TwainIdentity*, TwainIdentity*, uint32_t dataGroup, uint16_t dataType, uint16_t message, void*)
{
    WriteScanLog(3, "TWCallBack", "dataGroup = %08X", unsigned(dataGroup));
    WriteScanLog(3, nullptr, "dataArqumentType = %04X", unsigned(dataType));
    WriteScanLog(3, nullptr, "message = %04X", unsigned(message));
    // Handles the two messages that TWAcquire gets by polling TwainProcessEvent. The result is 0
    // whatever happens, so a failed transfer is not reported to the caller.
    if (message == MSG_XFERREADY) {
        ScanFinished(nullptr);
    } else if (message == MSG_CLOSEDSREQ) {
        TwainDisableSource();
        TwainCloseSource();
    }
    return 0;
}

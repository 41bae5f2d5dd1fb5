// The TWAIN sequence of the scanner back-ends over our SANE layer: a source manager entry that
// answers the TWAIN operations the program makes (the manager, the source's identity, enabling,
// events, capabilities in containers, the image information and the native transfer) from a SANE
// device, the wrappers that refuse every call until the identity is set and the manager open, the
// acquisition and transfer sequences with their scan-log records, and the checks after a transfer.
#pragma once

#include "pages/SaneScanner.h"

#include <cstdint>
#include <string>
#include <vector>

namespace twain {
constexpr uint32_t DG_CONTROL = 0x0001, DG_IMAGE = 0x0002;
constexpr uint16_t DAT_CAPABILITY = 0x0001, DAT_EVENT = 0x0002, DAT_IDENTITY = 0x0003, DAT_PARENT = 0x0004,
                   DAT_PENDINGXFERS = 0x0005, DAT_SETUPFILEXFER = 0x0007, DAT_USERINTERFACE = 0x0009,
                   DAT_CALLBACK = 0x0010, DAT_IMAGEINFO = 0x0101, DAT_IMAGENATIVEXFER = 0x0104,
                   DAT_IMAGEFILEXFER = 0x0105;
constexpr uint16_t MSG_GET = 0x0001, MSG_SET = 0x0006, MSG_XFERREADY = 0x0101, MSG_CLOSEDSREQ = 0x0102,
                   MSG_OPENDSM = 0x0301, MSG_CLOSEDSM = 0x0302, MSG_OPENDS = 0x0401, MSG_CLOSEDS = 0x0402,
                   MSG_USERSELECT = 0x0403, MSG_DISABLEDS = 0x0501, MSG_ENABLEDS = 0x0502,
                   MSG_PROCESSEVENT = 0x0601, MSG_ENDXFER = 0x0701, MSG_REGISTER_CALLBACK = 0x0902,
                   MSG_NULL = 0x0000;
constexpr uint16_t TWRC_SUCCESS = 0, TWRC_FAILURE = 1, TWRC_CANCEL = 3, TWRC_DSEVENT = 4, TWRC_NOTDSEVENT = 5,
                   TWRC_XFERDONE = 6, TWRC_REFUSED = 0xFFFF;
// Capabilities and their values the program uses.
constexpr uint16_t ICAP_XFERMECH = 0x0103, ICAP_UNITS = 0x0102, ICAP_PIXELTYPE = 0x0101,
                   ICAP_XRESOLUTION = 0x1118, ICAP_IMAGEFILEFORMAT = 0x110C;
constexpr uint16_t TWPT_BW = 0, TWPT_GRAY = 1, TWUN_INCHES = 0, TWUN_CENTIMETERS = 1, TWSX_NATIVE = 0,
                   TWSX_FILE = 1, TWSX_FILE2 = 3, TWFF_TIFF = 0;
constexpr uint16_t TWON_ARRAY = 3, TWON_ENUMERATION = 4, TWON_ONEVALUE = 5, TWON_RANGE = 6;
constexpr uint16_t TWTY_INT16 = 1, TWTY_UINT16 = 4, TWTY_FIX32 = 7;
} // namespace twain

// Bytes of one item of a TWAIN item type (0 to 12), 0 for any other.
int32_t TwainItemSize(uint16_t itemType);

// The 168-byte identity record of an application or a source: what the sequence reads of it.
struct TwainIdentity {
    uint32_t id = 0;
    std::string manufacturer, productFamily, productName;   // the source's product name is the SANE device
};

// A capability in a container held in memory: its values as items of the item type.
struct TwainCapability {
    uint16_t cap = 0, containerType = twain::TWON_ONEVALUE, itemType = twain::TWTY_UINT16;
    std::vector<uint8_t> handle;   // the container's items
    // One-value, enumeration (current index first) and range (min, max, step, default, current) read
    // back as numbers; the fixed-point type as its value.
    std::vector<double> Values() const;
    void SetValues(uint16_t container, uint16_t type, const std::vector<double>& values);
};

struct TwainImageInfo {
    int32_t xResolution = 0;   // 16.16 fixed point, in the source's units
    int32_t yResolution = 0;
    int32_t width = 0, height = 0;
    int16_t bitsPerPixel = 0;
};

struct TwainEvent {
    uint16_t message = twain::MSG_NULL;
};

// The source manager's entry over SANE. Data points to the record the operation names: TwainIdentity
// (identity, parent), TwainCapability, TwainEvent, TwainImageInfo, int32_t (pending transfers),
// SaneImage* (native transfer: the picture), int32_t (user interface: show it or not), a callback.
uint16_t DSM_Entry(TwainIdentity* origin, TwainIdentity* destination, uint32_t dataGroup, uint16_t dataType,
                   uint16_t message, void* data);

using TwainCallback = uint16_t (*)(TwainIdentity* origin, TwainIdentity* destination, uint32_t dataGroup,
                                   uint16_t dataType, uint16_t message, void* data);

struct TwainStateRecord {
    TwainIdentity application;
    TwainIdentity source;
    bool identitySet = false, managerOpen = false, sourceOpen = false, sourceEnabled = false;
    TwainImageInfo imageInfo;   // kept from the last transfer
};
extern TwainStateRecord TwainState;

// The wrappers: 0xFFFF unless the identity is set and the manager open (opening it excepted).
void TwainSetIdentity(const TwainIdentity& application);
uint16_t TwainOpenManager();
uint16_t TwainCloseManager();
uint16_t TwainSelectSource();
uint16_t TwainOpenSource();
uint16_t TwainCloseSource();
uint16_t TwainEnableSource(bool showInterface);
uint16_t TwainDisableSource();
uint16_t TwainRegisterCallback(TwainCallback callback);
// Processes one event; the message it carries, MSG_NULL for none. A close request disables and
// closes the source.
uint16_t TwainProcessEvent(uint16_t* message);
uint16_t TwainGetCapability(TwainCapability& capability);
uint16_t TwainSetCapability(const TwainCapability& capability);
void TwainShutDown();

// Selecting the source: "ER_TWcloseDS" while one is open. True when a source was chosen.
bool twainselect();
// One acquisition: open and enable the source, transfer when it announces a transfer, then close.
// False with "ER_TWnoacquire" when it could not start.
bool TWAcquire();
// The native transfer: image information, pending transfers, the picture, the end of the transfer.
bool TWTransferImage(SaneImage& picture);
// After a native transfer (none: transfers first): the checks of the image information, then the
// picture becomes a page (or the preview). True when it did.
bool ScanFinished(const SaneImage* picture);
// The key that refuses the image information (resolution 200 to 600 dpi, below 200 in preview
// mode only; 1, 4 or 8 bits), or null.
const char* TwainImageRefusal(const TwainImageInfo& info, uint16_t units, bool preview);
// The source's callback: logs the values; a transfer ready runs ScanFinished, a close request closes.
uint16_t TWCallBack(TwainIdentity* origin, TwainIdentity* destination, uint32_t dataGroup, uint16_t dataType,
                    uint16_t message, void* data);

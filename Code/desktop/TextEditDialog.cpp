/*
 * Edits one text item: the constructor fills the controls from EditRecord, every change of style
 * or text refreshes the playback line, and OK passes the string, kind and flags to
 * StoreEditedText. Style rows and text kinds are converted both ways, with the separator row
 * splitting the list into two groups. DialogFlags outlives each dialog, and PlacingSymbol is
 * shared with the editor, so the dialog notes its value on opening and sets it again around the
 * store.
 */
#include "desktop/TextEditDialog.h"
#include "editor/MouseEditing.h"
#include "editor/TextItemEdit.h"
#include "platform/TChar.h"
#include "score/BuiltInTexts.h"
#include "score/EditRecords.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <string>

namespace {

// Indexed by menu row. The 0 only fills the separator's place and is never looked up.
constexpr int StyleTitleIds[16] = {396, 397, 398, 399, 400, 401, 402, 403, 404, 0, 1229, 1230, 1231, 1232, 1233, 1234};
// Rows 0 to 8 form the staff group and rows 10 to 15 the other group, which is why 10 is added or
// taken off when converting: row 12 is item 2 of the second group.
constexpr int SeparatorIndex = 9;
constexpr int FieldLimit = 511;

QString BuiltIn(int id)
{
    TCHAR buffer[256] = {};
    GetBuiltInText(buffer, id);
    return QString::fromUtf16(buffer);
}

// The limit counts UTF-16 units, not characters. The result is a copy, because the buffer of the
// shortened string goes away on return.
std::u16string ToWide(const QString& text, int limit)
{
    const QString cut = text.left(limit);
    return std::u16string(reinterpret_cast<const char16_t*>(cut.utf16()), static_cast<size_t>(cut.size()));
}

// The style flags last read or chosen; a record without text keeps them.
TextStyleFlags DialogFlags;

} // namespace

TextEditDialogWindowController::TextEditDialogWindowController(QWidget* parent) : QDialog(parent)
{
    style = new QComboBox(this);
    text = new QLineEdit(this);
    effect = new QLabel(this);
    bold = new QCheckBox(tr("Bold"), this);
    italic = new QCheckBox(tr("Italic"), this);
    underline = new QCheckBox(tr("Underline"), this);
    hide = new QCheckBox(tr("Hide"), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    cancel = buttons->button(QDialogButtonBox::Cancel);

    for (int i = 0; i < 16; ++i) {
        if (i == SeparatorIndex) style->insertSeparator(i);
        else style->addItem(BuiltIn(StyleTitleIds[i]));
    }

    // The kind sits above the low three bits of the record's first element: 43 gives 5. Without a
    // record the kind is 0.
    const int32_t kind = EditRecord ? EditRecord[0] >> 3 : 0;
    const bool staffGroup = IsEditableTextKind(kind);
    if (EditRecord) {
        // The returned string is owned here and freed with delete[] at the end of the block.
        // Decoding it also overwrites DialogFlags, which the check boxes are set from below.
        std::unique_ptr<TCHAR[]> stored(GetTextRecordString(EditRecord));
        if (stored) {
            const std::u16string field = DecodeTextForEditing(stored.get(), &DialogFlags);
            text->setText(QString::fromUtf16(field.data(), static_cast<qsizetype>(field.size())));
        }
    }
    bold->setChecked(DialogFlags.bold);
    italic->setChecked(DialogFlags.italic);
    underline->setChecked(DialogFlags.underline);
    hide->setChecked(DialogFlags.hide);
    style->setCurrentIndex(StyleItemOfTextKind(kind) + (staffGroup ? 0 : 10));
    text->selectAll();

    auto* symbols = new QHBoxLayout;
    const struct { const char* label; int first, second; } notes[] = {
        {"Quaver", 3, 0}, {"Crotchet", 4, 0}, {"Dotted crotchet", 4, 7}, {"Minim", 5, 0}};
    for (const auto& n : notes) {
        auto* button = new QPushButton(tr(n.label), this);
        // Keeps Enter from pressing a symbol button in place of OK.
        button->setAutoDefault(false);
        // A second part of 0 means none. The dotted crotchet joins texts 1297 and 1300; the plain
        // one is 1297 alone.
        const QString tag = BuiltIn(1293 + n.first) + (n.second ? BuiltIn(1293 + n.second) : QString());
        connect(button, &QPushButton::clicked, this, [this, tag] { insertSymbol(tag); });
        symbols->addWidget(button);
    }
    auto* flags = new QHBoxLayout;
    for (QCheckBox* box : {bold, italic, underline, hide}) flags->addWidget(box);

    // Connected only after the controls have their first values, so the effect line needs the
    // explicit update at the end of the constructor.
    connect(style, &QComboBox::currentIndexChanged, this, [this] { updateMIDIEffect(); });
    connect(text, &QLineEdit::textChanged, this, [this] { updateMIDIEffect(); });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (Ok()) done(1);
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(0); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(style);
    layout->addWidget(text);
    layout->addLayout(symbols);
    layout->addLayout(flags);
    layout->addWidget(effect);
    layout->addWidget(buttons);

    // A new text waiting to be placed must be confirmed.
    cancel->setEnabled(!PlacingSymbol);
    cancel->setVisible(!PlacingSymbol);
    // Remembered because Ok() clears PlacingSymbol after every attempt.
    savedPlacing_ = PlacingSymbol != 0;
    updateMIDIEffect();
}

void TextEditDialogWindowController::updateMIDIEffect()
{
    const int i = style->currentIndex();
    const bool staffGroup = i < SeparatorIndex;
    const int32_t kind = staffGroup ? TextKindOfStyleItem(true, i) : TextKindOfStyleItem(false, i - 10);
    // The preview reads at most 159 units, whereas Ok() stores up to FieldLimit.
    const std::u16string typed = ToWide(text->text(), 159);
    TCHAR line[256] = {};
    DescribeMidiEffect(staffGroup, kind, typed.c_str(), line);
    effect->setText(QString::fromUtf16(line));
}

void TextEditDialogWindowController::insertSymbol(const QString& tag)
{
    QString current = text->text().left(FieldLimit);
    // With a selection the tag replaces it, otherwise it goes in at the caret. In "abcd" with "bc"
    // selected, at is 1 and length 2, so a tag "X" gives "aXd" with the caret at 2.
    const int at = text->hasSelectedText() ? text->selectionStart() : text->cursorPosition();
    const int length = text->hasSelectedText() ? static_cast<int>(text->selectedText().size()) : 0;
    if (at >= current.size()) current += tag;
    else current.replace(at, length, tag);
    // A tag that passes the limit is cut off, so the caret is held to the length that is left.
    text->setText(current.left(FieldLimit));
    text->setCursorPosition(static_cast<int>(std::min<qsizetype>(at + tag.size(), text->text().size())));
    updateMIDIEffect();
}

// The flags are kept in DialogFlags even when storing fails; cancelling leaves them as they were.
bool TextEditDialogWindowController::Ok()
{
    const int i = style->currentIndex();
    const int32_t kind = i < SeparatorIndex ? TextKindOfStyleItem(true, i) : TextKindOfStyleItem(false, i - 10);
    DialogFlags.bold = bold->isChecked();
    DialogFlags.italic = italic->isChecked();
    DialogFlags.underline = underline->isChecked();
    DialogFlags.hide = hide->isChecked();
    // Set again from the saved value on each attempt, so a retry after a failed store still counts
    // as placing if the dialog opened that way.
    PlacingSymbol = savedPlacing_ ? 1 : 0;
    const std::u16string typed = ToWide(text->text(), FieldLimit);
    const bool stored = StoreEditedText(typed.c_str(), kind, DialogFlags, PlacingSymbol != 0);
    PlacingSymbol = 0;
    return stored;
}

#include "DesktopTestSupport.h"
#include "desktop/PdfDialogs.h"

#include "pages/PdfImport.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <functional>

TEST(PdfDialogs, PageRangeOffersEveryPageAndAsksForPatienceFromSixPages)
{
    TestApplication();
    struct Case { int pages; bool patience; const char* text; } cases[] = {{5, false, "1-5"}, {400, true, "1-400"}};
    for (const Case& c : cases) {
        PDFPageRangeDialogWindowController dialog("score.pdf", c.pages);
        EXPECT_EQ(dialog.windowTitle(), "score.pdf");
        EXPECT_EQ(dialog.pages->text(), c.text);
        EXPECT_EQ(dialog.pages->selectedText(), c.text);
        EXPECT_EQ(dialog.bePatient->isVisibleTo(&dialog), c.patience);
        dialog.pages->setText("2-3,5");
        EXPECT_EQ(dialog.range(), "2-3,5");
    }
}

namespace {

// Answers the next modal dialog once its own event loop runs: fill gets the dialog, then it is
// accepted (or rejected when fill answers false).
void AnswerNextDialog(std::function<bool(QDialog*)> fill)
{
    QTimer::singleShot(0, [fill] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) {
                if (fill(dialog))
                    dialog->accept();
                else
                    dialog->reject();
                return;
            }
    });
}

} // namespace

TEST(PdfDialogs, TheInstalledQuestionsGiveWhatTheUserChoseAndNothingOnCancel)
{
    TestApplication();
    InstallQtPdfDialogs(nullptr);
    PdfImportDialogs& d = PdfDialogs();

    int32_t dpi = 300;
    AnswerNextDialog([](QDialog* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        EXPECT_EQ(input->comboBoxItems(), (QStringList{"200", "300", "400"}));
        EXPECT_EQ(input->textValue(), "300");   // preselected
        input->setTextValue("400");
        return true;
    });
    EXPECT_TRUE(d.askResolution(dpi));
    EXPECT_EQ(dpi, 400);
    AnswerNextDialog([](QDialog*) { return false; });
    EXPECT_FALSE(d.askResolution(dpi));
    EXPECT_EQ(dpi, 400);

    std::u16string password;
    AnswerNextDialog([](QDialog* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        EXPECT_EQ(input->textEchoMode(), QLineEdit::Password);
        EXPECT_TRUE(input->labelText().contains("locked.pdf"));
        input->setTextValue(QString::fromUtf8("s\xc3\xa9same"));
        return true;
    });
    EXPECT_TRUE(d.askPassword(u"locked.pdf", password));
    EXPECT_EQ(password, u"s\u00e9same");
    password.clear();
    AnswerNextDialog([](QDialog*) { return false; });
    EXPECT_FALSE(d.askPassword(u"locked.pdf", password));
    EXPECT_TRUE(password.empty());

    std::u16string range;
    AnswerNextDialog([](QDialog* dialog) {
        auto* pages = dynamic_cast<PDFPageRangeDialogWindowController*>(dialog);
        EXPECT_NE(pages, nullptr);
        if (pages)
            pages->pages->setText("2-3,5");
        return true;
    });
    EXPECT_TRUE(d.askPageRange(u"score.pdf", 7, range));
    EXPECT_EQ(range, u"2-3,5");
    PdfDialogs() = PdfImportDialogs{};
}

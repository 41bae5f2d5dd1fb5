#include "DesktopTestSupport.h"
#include "desktop/PdfDialogs.h"

#include <QLabel>
#include <QLineEdit>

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

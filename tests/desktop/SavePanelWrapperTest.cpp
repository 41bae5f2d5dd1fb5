#include "DesktopTestSupport.h"
#include "desktop/SavePanelWrapper.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>

TEST(SavePanelWrapper, ChoosingAFormatRenamesTheFileAndSetsTheMidiOptions)
{
    TestApplication();
    SavePanelRequest request;
    request.tag = SaveAsTagOutput;
    request.name = u"Score.opt";
    request.types = {{u"opt", u"Score (*.opt)"}, {u"mid", u"MIDI (*.mid)"}, {u"xml", u"MusicXML (*.xml)"}};
    request.showMidiOptions = true;
    request.optimiseForPlayback = true;
    ZVSavePanelWrapper wrapper(request);
    auto* name = wrapper.panel()->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(wrapper.optimizeForPlayback, nullptr);
    EXPECT_EQ(name->text(), "Score.opt");
    EXPECT_FALSE(wrapper.optimizeForPlayback->isEnabled());
    EXPECT_TRUE(wrapper.optimizeForPlayback->isChecked());

    wrapper.selectFormat(1);
    EXPECT_EQ(name->text(), "Score.mid");
    EXPECT_TRUE(wrapper.optimizeForPlayback->isEnabled());
    EXPECT_TRUE(wrapper.createTrackForEachVoice->isEnabled());

    wrapper.panel()->selectNameFilter("MusicXML (*.xml)");
    emit wrapper.panel()->filterSelected("MusicXML (*.xml)");
    EXPECT_EQ(name->text(), "Score.xml");
    EXPECT_FALSE(wrapper.optimizeForPlayback->isEnabled());
}

TEST(SavePanelWrapper, ASingleFormatHasNoOptions)
{
    TestApplication();
    SavePanelRequest request;
    request.tag = ExportTagMusicXml;
    request.name = u"Title.xml";
    request.types = {{u"xml", u"MusicXML (*.xml)"}};
    ZVSavePanelWrapper wrapper(request);
    EXPECT_EQ(wrapper.optimizeForPlayback, nullptr);
    EXPECT_EQ(wrapper.panel()->defaultSuffix(), "xml");
}

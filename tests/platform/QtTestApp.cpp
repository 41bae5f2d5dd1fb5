// One QGuiApplication for the test program (offscreen), so that fonts and painting work.
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QGuiApplication::instance())
            app = new QGuiApplication(argc, argv);
    }

private:
    int argc = 1;
    char name[8] = "tests";
    char* argv[2] = {name, nullptr};
    QGuiApplication* app = nullptr;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

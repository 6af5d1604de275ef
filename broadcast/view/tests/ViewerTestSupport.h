// Shared set-up of the viewer tests: a private application-data folder for
// each test, so that settings files of one test never meet another's (the
// application object comes from ViewerTestMain.cpp).
#pragma once

#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace viewtest {

// Processes events until pred holds or timeoutMs pass; pred's last value.
inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 10000)
{
    return QTest::qWaitFor(pred, timeoutMs);
}

class ViewerTest : public ::testing::Test {
protected:
    ViewerTest()
        : mUserData(), mEnv("QEM_USER_APPDATA", mUserData.Path())
    {
    }

    // Objects whose deletion was deferred to the GUI thread's event loop go
    // before the test ends.
    ~ViewerTest() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The viewer's settings folder of this test, ending in '/'.
    QString SettingsFolder() const { return QString::fromStdString(mUserData.Path() + "/QEM/OstrelView/"); }

    qemtest::TempDir mUserData;
    qemtest::ScopedEnv mEnv;
};

}  // namespace viewtest

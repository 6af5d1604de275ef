// Helpers of the discovery view tests: records, and answering the modal
// dialog that a call opens.
#pragma once

#include "qemwsdd/libclientmodel/WebServiceInfo.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace viewtest {

inline QemWsdd::WebServiceInfoPtr Record(const std::string& url, QemWsdd::TypeList types)
{
    return std::make_shared<QemWsdd::WebServiceInfo>(("urn:" + url).c_str(), types, url.c_str());
}

// Calls answer with the modal widget that is open (polled every 5 ms while
// the returned timer lives) until answer returns true.
inline std::unique_ptr<QTimer> AnswerModal(std::function<bool(QWidget*)> answer)
{
    auto timer = std::make_unique<QTimer>();
    QTimer* raw = timer.get();
    QObject::connect(raw, &QTimer::timeout, [raw, answer]() {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (answer(modal))
                raw->stop();
        }
    });
    timer->start(5);
    return timer;
}

}  // namespace viewtest

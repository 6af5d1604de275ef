// The editor widgets of the encoder presets and the audio routing widget.
// Only their Qt interface exists yet: the encoder presets they edit come
// with the presets library, and until then every slot logs that it cannot
// work and changes nothing.
#pragma once

#include <QWidget>

namespace QemGui {

class AudioRoutingWidget : public QWidget {
    Q_OBJECT
public:
    explicit AudioRoutingWidget(QWidget* parent = nullptr) : QWidget(parent) {}
};

class CodecConfigWidgetFFMedia : public QWidget {
    Q_OBJECT
public:
    explicit CodecConfigWidgetFFMedia(QWidget* parent = nullptr) : QWidget(parent) {}

private slots:
    void UpdateGui();
    void UpdateConfig();
    void UpdateSpins();
    void UpdateSliders();
};

class CodecConfigWidgetH264 : public QWidget {
    Q_OBJECT
public:
    explicit CodecConfigWidgetH264(QWidget* parent = nullptr) : QWidget(parent) {}

private slots:
    void UpdateGui();
    void UpdateConfig();
    void UpdateSpins();
    void UpdateSliders();
    void UpdateBitrates();
};

class CodecConfigWidgetJPEG2000 : public QWidget {
    Q_OBJECT
public:
    explicit CodecConfigWidgetJPEG2000(QWidget* parent = nullptr) : QWidget(parent) {}

private slots:
    void UpdateGui();
    void UpdateConfig();
};

class CodecConfigWidgetMOV : public QWidget {
    Q_OBJECT
public:
    explicit CodecConfigWidgetMOV(QWidget* parent = nullptr) : QWidget(parent) {}

private slots:
    void UpdateConfig();
};

class CodecConfigWidgetMPEG2 : public QWidget {
    Q_OBJECT
public:
    explicit CodecConfigWidgetMPEG2(QWidget* parent = nullptr) : QWidget(parent) {}

private slots:
    void UpdateGui();
    void UpdateGopStructureText();
    void UpdateConfig();
    void UpdateSpins();
    void UpdateSliders();
};

}  // namespace QemGui

// QemGui::LabelButtonGroup: a label followed by a row of buttons of which
// one is checked; a click reports the clicked button's index.
#pragma once

#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QLabel;

namespace QemGui {

class LabelButtonGroup : public QWidget {
    Q_OBJECT
public:
    explicit LabelButtonGroup(const QString& label = QString(), QWidget* parent = nullptr);

    int AddButton(const QString& text);
    int GetCurrentIndex() const;
    void SetCurrentIndex(int index);

signals:
    void SigCurrentIndexChanged(int index);

private:
    QLabel* mLabel = nullptr;
    QButtonGroup* mGroup = nullptr;
    QHBoxLayout* mLayout = nullptr;
};

}  // namespace QemGui

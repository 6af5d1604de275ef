// QemGui::ProgressBase: a bar that shows done of total; the setters keep
// 0 <= done <= total and total >= 0. QemGui::DoneTodoProgressBar and
// QemGui::StorageProgressBar are its two looks (work done, storage used).
#pragma once

#include "gui/Progress.h"

#include <QWidget>

namespace QemGui {

class ProgressBase : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBase(QWidget* parent = nullptr);

    double GetDone() const { return mProgress.done; }
    double GetTotal() const { return mProgress.total; }
    QSize sizeHint() const override;

public slots:
    // Takes the record as it is.
    void SetProgress(QemCore::Progress progress);
    void SetDone(double done);
    void SetDone(double done, double total);
    void SetTotal(double total);

protected:
    // Fraction done, 0..1.
    double Fraction() const;
    void paintEvent(QPaintEvent* event) override;
    virtual QColor BarColor() const;
    virtual QString Text() const;

    QemCore::Progress mProgress;
};

class DoneTodoProgressBar : public ProgressBase {
    Q_OBJECT
public:
    explicit DoneTodoProgressBar(QWidget* parent = nullptr) : ProgressBase(parent) {}

protected:
    QString Text() const override;
};

class StorageProgressBar : public ProgressBase {
    Q_OBJECT
public:
    explicit StorageProgressBar(QWidget* parent = nullptr) : ProgressBase(parent) {}

protected:
    // Turns orange above 80 % and red above 95 % used.
    QColor BarColor() const override;
};

}  // namespace QemGui

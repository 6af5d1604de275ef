#include "broadcast/view/ViewAboutDialog.h"

#include "broadcast/view/ViewFolders.h"
#include "broadcast/view/ViewLogFile.h"
#include "gui/BaseStyle.h"
#include "gui/PushButton.h"
#include "qemcore/VersionToString.h"

#include <QDate>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QTextEdit>
#include <QVBoxLayout>

namespace bc {

namespace {

const int kFirstYear = 2004;
const char kMaker[] = "QEM Broadcast";

QLabel* PictureLabel(const QString& path, QWidget* parent)
{
    auto* label = new QLabel(parent);
    const QPixmap picture(path);
    label->setPixmap(picture);
    label->setFixedSize(picture.size());
    return label;
}

QFrame* Line(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(2);
    line->setObjectName(QStringLiteral("HorizontalLine"));
    return line;
}

// The build year, from the compiler's date ("Mmm dd yyyy").
int BuildYear()
{
    return QString::fromLatin1(__DATE__).right(4).toInt();
}

}  // namespace

QString ViewAboutDialog::RightsLine(int firstYear, int buildYear)
{
    const QString years = buildYear > firstYear ? QStringLiteral("%1 - %2").arg(firstYear).arg(buildYear)
                                                : QString::number(firstYear);
    return QStringLiteral("Copyright %1 %2. All rights reserved.").arg(years, QLatin1String(kMaker));
}

ViewAboutDialog::ViewAboutDialog(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint)
{
    setWindowTitle(QStringLiteral("About OSTREL View"));
    const int m2 = BaseStyle::GetMetric(2);

    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(m2, 0, m2, 0);
    headerLayout->setSpacing(0);
    headerLayout->addSpacing(BaseStyle::GetMetric(3));
    headerLayout->addWidget(PictureLabel(QStringLiteral(":/pics/OstrelViewLogo.png"), header));
    headerLayout->addSpacing(BaseStyle::GetMetric(6));
    auto* title = new QLabel(tr("The ingest and production server"), header);
    title->setObjectName(QStringLiteral("LabelAboutTitle"));
    headerLayout->addWidget(title);
    headerLayout->addSpacing(BaseStyle::GetMetric(4));
    auto* rights = new QLabel(RightsLine(kFirstYear, BuildYear()), header);
    rights->setObjectName(QStringLiteral("LabelAboutRights"));
    headerLayout->addWidget(rights);
    headerLayout->addSpacing(BaseStyle::GetMetric(6));
    headerLayout->addWidget(Line(header));
    headerLayout->addSpacing(BaseStyle::GetMetric(6));

    auto* versions = new QWidget(this);
    auto* grid = new QGridLayout(versions);
    grid->setSpacing(BaseStyle::GetMetric(4));
    grid->setContentsMargins(m2, 0, m2, 0);
    auto label = [versions](const QString& text) {
        auto* l = new QLabel(text, versions);
        l->setFixedHeight(BaseStyle::GetMetric(3));
        return l;
    };
    QLabel* heading = label(QStringLiteral("MODULE VERSION"));
    heading->setObjectName(QStringLiteral("LabelHeadline"));
    grid->addWidget(heading, 0, 0, 1, 2, Qt::AlignLeft);
    const QString product =
        QStringLiteral("%1 %2").arg(QemCore::VersionToString(kViewVersion), QString()).trimmed();
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("OSTREL View version"), product},
        {QStringLiteral("OSTREL View revision"), QStringLiteral("100465")},
        {QStringLiteral("GUI version"), QStringLiteral("4.8.6")},
    };
    int row = 1;
    for (const auto& r : rows) {
        grid->addWidget(label(r.first), row, 0, Qt::AlignLeft);
        grid->addWidget(label(r.second), row, 1, Qt::AlignRight);
        ++row;
    }
    grid->setRowMinimumHeight(row++, BaseStyle::GetMetric(7));
    grid->addWidget(Line(versions), row, 0, 1, 2);

    auto* page = new QWidget(this);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(m2, BaseStyle::GetMetric(6), m2, 0);
    auto* notices = new QTextEdit(page);
    notices->setReadOnly(true);
    notices->setFrameShape(QFrame::NoFrame);
    notices->setFixedHeight(164);
    QFile rightsFile(viewRightsTextPath());
    if (rightsFile.open(QIODevice::ReadOnly))
        notices->setPlainText(QString::fromUtf8(rightsFile.readAll()));
    pageLayout->addWidget(notices);

    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(m2, BaseStyle::GetMetric(6), m2, BaseStyle::GetMetric(7));
    mCloseButton = new QemGui::PushButton(tr("Close"), bar);
    mCloseButton->setObjectName(QStringLiteral("AboutDialogButton"));
    mCloseButton->setFixedHeight(BaseStyle::GetMetric(5));
    barLayout->addWidget(mCloseButton);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("OstrelAboutWidget"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    contentLayout->addWidget(header);
    contentLayout->addWidget(versions);
    contentLayout->addWidget(page);
    contentLayout->addWidget(bar);

    auto* main = new QHBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(PictureLabel(QStringLiteral(":/pics/About.png"), this));
    main->addWidget(content);

    connect(mCloseButton, &QPushButton::clicked, this, &QDialog::close);
}

ViewAboutDialog::~ViewAboutDialog() = default;

}  // namespace bc

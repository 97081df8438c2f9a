// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/about_box.h"

#include "app/desktop/app_images.h"
#include "app/desktop/credits_strip.h"
#include "app/desktop/widgets/named_colours.h"
#include "app/desktop/widgets/ui_font.h"
#include "platform/file_name.h"
#include "platform/version_record.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace {

// The fixed client size of the box. CentreOnScreen halves these with integer division, so the
// box's top-left corner lands 152 pixels left of and 96 pixels above the screen's centre.
constexpr int ClientWidth = 305;
constexpr int ClientHeight = 193;
// The x at which the three value labels start. The captions get 112 - 32 - 2 = 78 pixels before
// it, and the values get 305 - 112 - 4 = 189 pixels after it.
constexpr int ValueLeft = 112;

using namespace NamedColour;

// Arial 8 pt (11 px), or the sans-serif that stands in for it.
QFont BoxFont(const QString& family)
{
    // The size is set in pixels, not points, so it does not vary with the screen's DPI. The style
    // hint lets Qt choose a sans-serif font when the named family is not installed.
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

// Setting WindowText in the label's palette colours its text. adjustSize shrinks the label to its
// text, so labels created with empty text stay minimal until FormCreate fills them in and adjusts
// them again.
QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, const QString& text, const QColor& colour)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QFrame* MakeSeparator(QWidget* parent, const char* name, int left, int top, int width)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(left, top, width, 2);
    return line;
}

// The bullet pixmap is scaled to 12×12 whatever its own size is.
QLabel* MakeBullet(QWidget* parent, const char* name, int left, int top)
{
    auto* image = new QLabel(parent);
    image->setObjectName(QString::fromLatin1(name));
    image->setGeometry(left, top, 12, 12);
    image->setScaledContents(true);
    image->setPixmap(BulletPixmap());
    return image;
}

} // namespace

// The window flags give a fixed-size dialog with a title, system menu and close button, and no
// minimise or maximise buttons. The body's order matters: the font is set before the items are
// built, the items before FormCreate uses them, and the size before CentreOnScreen.
TfmAbout::TfmAbout(QWidget* owner, const QString& executable)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint)
    , FExecutable(executable)
{
    setObjectName(QStringLiteral("fmAbout"));
    setWindowTitle(QStringLiteral("A propos..."));
    // This is set before CreateItems so that every child inherits the font and adjustSize measures
    // text with it.
    setFont(BoxFont(QStringLiteral("Arial")));
    setFixedSize(ClientWidth, ClientHeight);
    CreateItems();
    CentreOnScreen(owner);
    FormCreate();
}

void TfmAbout::CreateItems()
{
    // Read from the dialog's palette before any child exists, and used as Label2's colour.
    const QColor windowText = palette().color(QPalette::WindowText);

    // Children are stacked in creation order, later over earlier, so the items are built in the
    // drawing order listed in the header.
    lblThanks = MakeLabel(this, "lblThanks", 8, 144, QStringLiteral("Remerciements"), Silver);

    ProgramIcon = new QLabel(this);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(16, 16, 32, 32);
    ProgramIcon->setScaledContents(true);

    Bevel2 = MakeSeparator(this, "Bevel2", 16, 56, 273);
    Image1 = MakeBullet(this, "Image1", 16, 72);
    Image2 = MakeBullet(this, "Image2", 16, 88);
    Image3 = MakeBullet(this, "Image3", 16, 104);
    Version = MakeLabel(this, "Version", 32, 72, QStringLiteral("Version :"), Maroon);
    Copyright = MakeLabel(this, "Copyright", 32, 88, QStringLiteral("Copyright :"), Maroon);
    Comments = MakeLabel(this, "Comments", 32, 104, QStringLiteral("Commentaires :"), Maroon);
    // The width 78 is the space from the caption's left edge at 32 up to 2 pixels short of
    // ValueLeft.
    for (QLabel* caption : {Version, Copyright, Comments})
        FitLabelToWidth(caption, ValueLeft - 32 - 2);
    Bevel1 = MakeSeparator(this, "Bevel1", 8, 136, 289);

    // After fitting, Label2 is right-aligned in a fixed width of 162, so its right edge sits at
    // 127 + 162 = 289, the same as Bevel2's (16 + 273).
    Label2 = MakeLabel(this, "Label2", 127, 40, QStringLiteral("Générateur de courbe de vélocité"), windowText);
    FitLabelToWidth(Label2, 162);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label2->setFixedWidth(162);

    Title = new QLabel(this);
    Title->setObjectName(QStringLiteral("Title"));
    Title->setGeometry(120, 8, 177, 33);
    Title->setTextFormat(Qt::RichText);
    Title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The inline styles fix the title's size, weight and two colours regardless of the dialog's
    // font.
    Title->setText(QStringLiteral(
        "<span style=\"font-family: Arial, sans-serif; font-size: 24px; font-weight: bold; font-style: italic;\">"
        "<span style=\"color: #000080;\">Velo</span><span style=\"color: #800000;\">morph</span></span>"));

    // These stay empty until FormCreate reads the version record.
    lblVersion = MakeLabel(this, "lblVersion", ValueLeft, 72, QString(), Yellow);
    lblCopyright = MakeLabel(this, "lblCopyright", ValueLeft, 88, QString(), Yellow);
    lblComments = MakeLabel(this, "lblComments", ValueLeft, 104, QString(), Yellow);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(216, 160, 81, 25);
    // As the default button, OK is pressed by Enter. accept ends in the overridden done, which
    // stops the credits.
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    Credits = new TCreditsStrip(this);
    Credits->setObjectName(QStringLiteral("Credits"));
    Credits->setFont(BoxFont(QStringLiteral("MS Sans Serif")));
    Credits->setGeometry(8, 160, 200, 25);
    Credits->SetLines({QStringLiteral("Merci aux musiciens testeurs"), QStringLiteral("et aux projets Qt et RtMidi !")});
}

void TfmAbout::CentreOnScreen(QWidget* owner)
{
    // With no owner, the primary screen is used. If no screen is found, the box stays where Qt
    // puts it.
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(ClientWidth / 2, ClientHeight / 2));
}

void TfmAbout::FormCreate()
{
    Credits->Start();
    ProgramIcon->setPixmap(ApplicationIcon().pixmap(QSize(32, 32)));

    // With no record at all, each of the three labels shows NoRecordText. With a record that lacks
    // a key, value_or leaves that label empty.
    const std::optional<TVersionRecord> record = ReadVersionRecord(NativePath(FExecutable));
    const auto show = [this, &record](QLabel* label, const char* name) {
        if (!record)
            label->setText(NoRecordText);
        else
            label->setText(QString::fromStdString(record->QueryString(name).value_or(std::string())));
        label->setFont(font());
        label->adjustSize();
        // The width is 305 - 112 - 4 = 189 pixels.
        FitLabelToWidth(label, ClientWidth - ValueLeft - 4);
    };
    show(lblVersion, "FileVersion");
    show(lblCopyright, "LegalCopyright");
    show(lblComments, "Comments");
}

void TfmAbout::FormClose()
{
    Credits->Stop();
}

// accept, reject and closing the window all reach done, so the credits timer stops on every way
// out before QDialog::done runs.
void TfmAbout::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TfmAbout::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A vertical gradient fills the whole box, Aqua at the top and Blue at the bottom. The
    // children draw over it.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, Aqua);
    gradient.setColorAt(1, Blue);
    painter.fillRect(rect(), gradient);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/main_window.h"

#include "app/desktop/app_images.h"
#include "app/desktop/readme_location.h"
#include "app/desktop/widgets/curve_chart.h"
#include "app/desktop/widgets/led_indicator.h"
#include "app/desktop/widgets/named_colours.h"
#include "app/desktop/widgets/status_shape.h"
#include "app/desktop/widgets/step_slider.h"
#include "app/desktop/widgets/ui_font.h"
#include "app/program/app_settings.h"
#include "app/program/error_report.h"
#include "curve/curve_points.h"
#include "routing/midi_routing.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

namespace {

// Fixed size of the central widget. The constructor adds the menu bar's height to the window, and
// the captions' widths are fitted against ClientWidth, e.g. Label10 gets 729 - 474 - 8 = 247 px.
constexpr int ClientWidth = 729;
constexpr int ClientHeight = 459;

using namespace NamedColour;

// Places a label at an absolute position in the client's pixel layout, in the UI font (bold on
// request). adjustSize fits its width to the text given here, so labels whose text changes later
// need the minimum widths set at the end of CreateControls.
QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, const QString& text, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(UiFont(bold));
    label->move(left, top);
    label->adjustSize();
    return label;
}

// Qt reads "[*]" in a caption as the place of its modified mark and drops
// it; doubled, it stands for itself, so a file named "a[*]b.dat" shows so.
QString LiteralCaption(QString caption)
{
    return caption.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

// Object name of a point slider, two-digit point number then suffix: point 3 with 'a' gives
// "tbPt03a", point 9 with 'b' gives "tbPt09b".
QString PointSliderName(int point, char suffix)
{
    return QStringLiteral("tbPt%1%2").arg(point, 2, 10, QLatin1Char('0')).arg(QLatin1Char(suffix));
}

// An action's handler for its triggered signal. Qt's code between a signal
// and its handler does not clean up after an error passing through it, so
// the handler's error goes to the default error report right here.
template <class F>
auto Guarded(F handler)
{
    return [handler] { RunGuarded(handler); };
}

} // namespace

// The build order matters. The chart must exist before CreateMenus hands it the popup, the actions
// before the menus, and every widget before SetFocusOrder. The curve listener goes in before
// FormCreate so the changes made at start-up reach CurveChanged.
TfmMain::TfmMain(IPrompts& prompts, TMidiRouting* routing, QWidget* parent)
    : QMainWindow(parent)
    , prompts(prompts)
    , routing(routing)
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("Velomorph"));
    setWindowIcon(ApplicationIcon());
    setFont(UiFont());
    CreateControls();
    CreateMidiControls();
    CreateActions();
    CreateMenus();
    SetFocusOrder();
    // The listener id is not kept: it lives as long as Curve, a member of this window.
    Curve.AddListener([this](TCurveDocument::TChange change) { CurveChanged(change); });

    // Fixed client area; the menu bar sits above it.
    centralWidget()->setFixedSize(ClientWidth, ClientHeight);
    // The window's height is the client's 459 px plus the menu bar's preferred height, e.g. 459 +
    // 24 = 483 for a 24 px bar.
    setFixedSize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
    move(0, 0);

    // An error in FormCreate goes to the error report instead of leaving the constructor, so the
    // window still exists and can be shown.
    RunGuarded([this] { FormCreate(); });
}

TfmMain::~TfmMain()
{
    // The routing stops using this window as its view, because the routing object outlives the
    // window that shows it.
    if (routing)
        routing->AttachView(nullptr);
}

void TfmMain::CreateControls()
{
    // The client widget parents every control, so they all go with it. Coordinates below are fixed
    // pixels inside it.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    Chart1 = new TCurveChart(client);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setGeometry(8, 8, 350, 350);
    Chart1->SetAxisTitles(QStringLiteral("Entrée MIDI"), QStringLiteral("Sortie MIDI"));
    Chart1->setFocusPolicy(Qt::StrongFocus);
    // Series1 draws the transfer table's line and Series2 the point markers. Both start red, and
    // RecomputeCurve recolours them.
    Series1 = &Chart1->LineSeries();
    Series2 = &Chart1->PointSeries();
    Series1->SetColor(Red);
    Series2->SetColor(Red);
    BindChartEvents();

    lblMidiValues = MakeLabel(client, "lblMidiValues", 152, 364, QStringLiteral("In = ? -> Out = ?"));
    lblPtsCnt = MakeLabel(client, "lblPtsCnt", 376, 14, QStringLiteral("Nombre de points : x"));

    tbPtsCnt = new TStepSlider(client);
    tbPtsCnt->setObjectName(QStringLiteral("tbPtsCnt"));
    tbPtsCnt->setGeometry(496, 8, 224, 26);
    tbPtsCnt->SetRange(0, 8);
    tbPtsCnt->SetPosition(2);
    // Tag 0 sets the count slider apart from the point sliders, which carry tags 1 to 9.
    tbPtsCnt->SetTag(0);
    tbPtsCnt->OnChange = [this](TStepSlider* sender) { tbPtsCntChange(sender); };

    for (int k = 1; k <= 9; ++k) {
        // Rows are 36 px apart: point 1 at 40, point 9 at 40 + 36 * 8 = 328. Each slider is 40 px
        // high, so neighbours overlap by 4 px; point 9's In slider is 41 px high.
        const int top = 40 + 36 * (k - 1);
        auto* in = new TStepSlider(client);
        in->setObjectName(PointSliderName(k, 'a'));
        in->setGeometry(376, top, 169, k == 9 ? 41 : 40);
        in->SetValueLabelFormat(QStringLiteral("In %d"));
        in->SetThumbGradient(Blue, Navy);
        auto* out = new TStepSlider(client);
        out->setObjectName(PointSliderName(k, 'b'));
        out->setGeometry(551, top, 169, 40);
        out->SetValueLabelFormat(QStringLiteral("Out %d"));
        out->SetThumbGradient(Green, Lime);
        // Slider k shows the default curve's entry k - 1 for both its In and its Out value.
        const CurvePoints& defaults = DefaultCurvePoints;
        in->SetRange(0, 127);
        in->SetPosition(defaults.In[k - 1]);
        out->SetRange(0, 127);
        out->SetPosition(defaults.Out[k - 1]);
        // The In and Out sliders of a point share tag k and one handler, tbPt01aChange, which gets
        // the slider that moved as Sender. Every point slider starts disabled.
        for (TStepSlider* slider : {in, out}) {
            slider->SetTag(k);
            slider->setEnabled(false);
            slider->OnChange = [this](TStepSlider* sender) { tbPt01aChange(sender); };
        }
        tbPtIn[k - 1] = in;
        tbPtOut[k - 1] = out;
    }
    // Here only point 9's Out slider is enabled; every other point slider keeps the disabled state
    // set above.
    tbPtOut[8]->setEnabled(true);

    Bevel1 = new QFrame(client);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setGeometry(8, 384, 713, 9);
    Bevel1->setFrameShape(QFrame::NoFrame);
    // No frame of its own: a style sheet, selected by this object's name, draws only a 1 px top
    // border in the palette's mid colour, giving a line across the client.
    Bevel1->setStyleSheet(QStringLiteral("QFrame#Bevel1 { border: none; border-top: 1px solid palette(mid); }"));

    Label1 = MakeLabel(client, "Label1", 8, 402, QStringLiteral("Entrée MIDI"), true);
    cbMIDIIn = new QComboBox(client);
    cbMIDIIn->setObjectName(QStringLiteral("cbMIDIIn"));
    cbMIDIIn->setGeometry(89, 399, 249, 21);
    shMidiIn = new TStatusShape(client);
    shMidiIn->setObjectName(QStringLiteral("shMidiIn"));
    shMidiIn->setGeometry(344, 399, 17, 22);
    shMidiIn->SetBrushColor(Red);

    Label2 = MakeLabel(client, "Label2", 8, 430, QStringLiteral("Sortie MIDI"), true);
    cbMIDIOut = new QComboBox(client);
    cbMIDIOut->setObjectName(QStringLiteral("cbMIDIOut"));
    cbMIDIOut->setGeometry(89, 426, 249, 21);
    shMidiOut = new TStatusShape(client);
    shMidiOut->setObjectName(QStringLiteral("shMidiOut"));
    shMidiOut->setGeometry(344, 426, 17, 22);
    shMidiOut->SetBrushColor(Red);

    // Each lamp is 13 × 13 px, parented to the client, with the same off colour.
    const auto makeLed = [client](const char* name, int left, int top) {
        auto* led = new TLedIndicator(client);
        led->setObjectName(QString::fromLatin1(name));
        led->setGeometry(left, top, 13, 13);
        led->SetLedOffColor(0x004000);
        return led;
    };
    LedMidiIn = makeLed("LedMidiIn", 375, 399);
    Label4 = MakeLabel(client, "Label4", 394, 399, QStringLiteral("MIDI In"));
    LedMidiOut = makeLed("LedMidiOut", 375, 429);
    Label3 = MakeLabel(client, "Label3", 394, 429, QStringLiteral("MIDI Out"));
    LedMidiErr = makeLed("LedMidiErr", 455, 399);
    Label10 = MakeLabel(client, "Label10", 474, 399, QStringLiteral("Erreur MIDI"));
    Label5 = MakeLabel(client, "Label5", 455, 429, QStringLiteral("Dernier message MIDI :"));
    lblMidiLastMsg = MakeLabel(client, "lblMidiLastMsg", 574, 429, QStringLiteral("In = ? -> Out = ?"));

    // Captions stay clear of the control beside them.
    FitLabelToWidth(Label10, ClientWidth - 474 - 8);
    // Label5 may reach from 455 to 4 px before lblMidiLastMsg at 574, that is 574 - 455 - 4 = 115
    // px.
    FitLabelToWidth(Label5, 574 - 455 - 4);

    // Labels whose text changes keep room for their longest text.
    lblMidiValues->setMinimumWidth(200);
    lblPtsCnt->setMinimumWidth(118);
    lblMidiLastMsg->setMinimumWidth(150);
}

void TfmMain::CreateActions()
{
    // Actions are parented to the window, so they are destroyed with it. The object name
    // identifies each one.
    const auto makeAction = [this](const char* name, const QString& caption) {
        auto* action = new QAction(caption, this);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    ActGraphOpen = makeAction("ActGraphOpen", QStringLiteral("Ouvrir"));
    ActGraphSave = makeAction("ActGraphSave", QStringLiteral("Sauver"));
    ActGraphSaveAs = makeAction("ActGraphSaveAs", QStringLiteral("Sauver sous..."));
    ActExportLv2Preset = makeAction("ActExportLv2Preset", QStringLiteral("Exporter comme préréglage LV2…"));
    ActAppClose = makeAction("ActAppClose", QStringLiteral("Quitter"));
    ActGraphCopyAsBitmap = makeAction("ActGraphCopyAsBitmap", QStringLiteral("Copier graphe (image)"));
    ActGraphCopyAsText = makeAction("ActGraphCopyAsText", QStringLiteral("Copier valeurs graphe (texte)"));
    ActAppHelpIndex = makeAction("ActAppHelpIndex", QStringLiteral("Index de l'aide"));
    ActAppReadme = makeAction("ActAppReadme", QStringLiteral("Lisez-moi..."));
    ActAppAbout = makeAction("ActAppAbout", QStringLiteral("A propos..."));
    ActMidiNotesOnly = makeAction("ActMidiNotesOnly", QStringLiteral("Notes seulement"));
    ActMidiNotesOnly->setCheckable(true);
    ActMidiPlayedVelocities = makeAction("ActMidiPlayedVelocities", QStringLiteral("Vélocités jouées"));
    ActMidiPlayedVelocities->setCheckable(true);
    ActMidiResetVelocities = makeAction("ActMidiResetVelocities", QStringLiteral("Remettre à zéro les vélocités"));
    ActMidiCalibrate = makeAction("ActMidiCalibrate", QStringLiteral("Calibrer d'après le jeu…"));
    ActCopyPlayedVelocities = makeAction("ActCopyPlayedVelocities", QStringLiteral("Copier les vélocités jouées"));
    ActCopyCurveList = makeAction("ActCopyCurveList", QStringLiteral("Copier la courbe (texte)"));
    ActPasteCurve = makeAction("ActPasteCurve", QStringLiteral("Coller une courbe"));
    for (const PresetCurve& preset : PresetCurves) {
        QAction* action = makeAction("ActPresetCurve", QString::fromUtf8(preset.Caption));
        // The placeholder name is replaced at once by the preset's file name up to its first dot,
        // e.g. a file "soft.dat" gives "ActPresetCurve_soft".
        action->setObjectName(QStringLiteral("ActPresetCurve_%1").arg(QString::fromLatin1(preset.FileName).section(u'.', 0, 0)));
        // The handler holds a reference to the element of PresetCurves, not a copy, so that table
        // must outlive the action.
        connect(action, &QAction::triggered, this, Guarded([this, &preset] { ApplyPresetCurve(preset); }));
        ActPresetCurves.push_back(action);
    }
    ActFixedVelocity = makeAction("ActFixedVelocity", QStringLiteral("Vélocité fixe…"));

    // Each handler is called with its own action as Sender, and its errors are reported by
    // Guarded.
    connect(ActGraphOpen, &QAction::triggered, this, Guarded([this] { ActGraphOpenExecute(ActGraphOpen); }));
    connect(ActGraphSave, &QAction::triggered, this, Guarded([this] { ActGraphSaveExecute(ActGraphSave); }));
    connect(ActGraphSaveAs, &QAction::triggered, this, Guarded([this] { ActGraphSaveAsExecute(ActGraphSaveAs); }));
    connect(ActExportLv2Preset, &QAction::triggered, this,
            Guarded([this] { ActExportLv2PresetExecute(ActExportLv2Preset); }));
    connect(ActAppClose, &QAction::triggered, this, Guarded([this] { ActAppCloseExecute(ActAppClose); }));
    connect(ActGraphCopyAsBitmap, &QAction::triggered, this,
            Guarded([this] { ActGraphCopyAsBitmapExecute(ActGraphCopyAsBitmap); }));
    connect(ActGraphCopyAsText, &QAction::triggered, this,
            Guarded([this] { ActGraphCopyAsTextExecute(ActGraphCopyAsText); }));
    connect(ActAppReadme, &QAction::triggered, this, Guarded([this] { ActAppReadmeExecute(ActAppReadme); }));
    connect(ActAppAbout, &QAction::triggered, this, Guarded([this] { ActAppAboutExecute(ActAppAbout); }));
    connect(ActMidiNotesOnly, &QAction::triggered, this,
            Guarded([this] { ActMidiNotesOnlyExecute(ActMidiNotesOnly); }));
    connect(ActMidiPlayedVelocities, &QAction::triggered, this,
            Guarded([this] { ActMidiPlayedVelocitiesExecute(ActMidiPlayedVelocities); }));
    connect(ActMidiResetVelocities, &QAction::triggered, this,
            Guarded([this] { ActMidiResetVelocitiesExecute(ActMidiResetVelocities); }));
    connect(ActMidiCalibrate, &QAction::triggered, this, Guarded([this] { ActMidiCalibrateExecute(ActMidiCalibrate); }));
    connect(ActCopyPlayedVelocities, &QAction::triggered, this,
            Guarded([this] { ActCopyPlayedVelocitiesExecute(ActCopyPlayedVelocities); }));
    connect(ActCopyCurveList, &QAction::triggered, this, Guarded([this] { ActCopyCurveListExecute(ActCopyCurveList); }));
    connect(ActPasteCurve, &QAction::triggered, this, Guarded([this] { ActPasteCurveExecute(ActPasteCurve); }));
    connect(ActFixedVelocity, &QAction::triggered, this, Guarded([this] { ActFixedVelocityExecute(ActFixedVelocity); }));

    // Played velocities need the MIDI side.
    for (QAction* action : {ActMidiResetVelocities, ActMidiCalibrate, ActCopyPlayedVelocities})
        action->setEnabled(routing != nullptr);

    // The help index does not exist.
    ActAppHelpIndex->setEnabled(false);
}

// The same QAction objects appear in the menu bar and in the chart's popup, so a disabled or
// checked action looks the same in both places.
void TfmMain::CreateMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("AdvMainMenu1"));

    QMenu* mnuFile = bar->addMenu(QStringLiteral("Fichier"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFile->addAction(ActGraphOpen);
    mnuFile->addAction(ActGraphSave);
    mnuFile->addAction(ActGraphSaveAs);
    mnuFile->addAction(ActExportLv2Preset);
    mnuFile->addSeparator();
    mnuFile->addAction(ActAppClose);

    QMenu* edition = bar->addMenu(QStringLiteral("Edition"));
    edition->setObjectName(QStringLiteral("Edition1"));
    edition->addAction(ActGraphCopyAsBitmap);
    edition->addAction(ActGraphCopyAsText);
    edition->addAction(ActCopyCurveList);
    edition->addAction(ActPasteCurve);
    edition->addAction(ActCopyPlayedVelocities);
    edition->addSeparator();
    QMenu* presets = edition->addMenu(QStringLiteral("Courbes prédéfinies"));
    presets->setObjectName(QStringLiteral("MenuPresetCurves"));
    for (QAction* action : ActPresetCurves)
        presets->addAction(action);
    presets->addSeparator();
    presets->addAction(ActFixedVelocity);

    QMenu* midi = bar->addMenu(QStringLiteral("MIDI"));
    midi->setObjectName(QStringLiteral("MenuMidi"));
    midi->addAction(ActMidiNotesOnly);
    midi->addSeparator();
    midi->addAction(ActMidiPlayedVelocities);
    midi->addAction(ActMidiResetVelocities);
    midi->addAction(ActMidiCalibrate);

    QMenu* help = bar->addMenu(QStringLiteral("Aide"));
    help->setObjectName(QStringLiteral("Aide1"));
    help->addAction(ActAppHelpIndex);
    help->addSeparator();
    help->addAction(ActAppReadme);
    help->addSeparator();
    help->addAction(ActAppAbout);

    // The popup belongs to the window; the chart only shows it.
    AdvPopupMenu1 = new QMenu(this);
    AdvPopupMenu1->setObjectName(QStringLiteral("AdvPopupMenu1"));
    AdvPopupMenu1->addAction(ActGraphCopyAsBitmap);
    AdvPopupMenu1->addAction(ActGraphCopyAsText);
    AdvPopupMenu1->addSeparator();
    AdvPopupMenu1->addAction(ActGraphOpen);
    AdvPopupMenu1->addAction(ActGraphSave);
    AdvPopupMenu1->addAction(ActGraphSaveAs);
    Chart1->SetPopupMenu(AdvPopupMenu1);
}

// The Tab chain runs: chart, count slider, each point's In then Out slider, then the output box
// before the input box. Its 22 widgets are joined by 21 setTabOrder calls, each linking one widget
// to the next.
void TfmMain::SetFocusOrder()
{
    std::vector<QWidget*> order{Chart1, tbPtsCnt};
    for (int k = 0; k < 9; ++k) {
        order.push_back(tbPtIn[k]);
        order.push_back(tbPtOut[k]);
    }
    order.push_back(cbMIDIOut);
    order.push_back(cbMIDIIn);
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TfmMain::FormCreate()
{
    // The executable's folder, ending in a separator so file names can be appended: "/opt/app"
    // becomes "/opt/app/". FindReadme is given this form.
    AppDir = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    if (!AppDir.endsWith(QDir::separator()))
        AppDir += QDir::separator();
    ReadmePath = FindReadme(AppDir);
    // The filter reads "description(pattern)|pattern" with "dat" as the default extension. The
    // save dialog starts as a copy of the open dialog.
    OpenDialog1 = {QStringLiteral("Courbe(*.dat)|*.dat"), QStringLiteral("dat"), InitialDialogFolder()};
    SaveDialog1 = OpenDialog1;
    // Applies the count slider's start position to the curve. The curve is then marked unmodified,
    // so start-up changes never prompt a save; a reopened last file comes after.
    tbPtsCntChange(nullptr);
    Curve.SetModified(false);
    ReopenLastCurveFile();
    const TAppSettings settings;
    ActMidiNotesOnly->setChecked(settings.NotesOnly());
    ActMidiPlayedVelocities->setChecked(settings.PlayedVelocities());
    UpdatePlayedVelocities();
    // Without routing the window is the curve editor alone, and the MIDI set-up below is skipped.
    if (!routing)
        return;
    routing->SetNotesOnly(ActMidiNotesOnly->isChecked());
    // The device lists must be filled before a remembered name can be selected in them. Both
    // handlers then run directly on the boxes as chosen, and the test note goes out only after
    // both ports are set.
    routing->FillDeviceLists();
    SelectRememberedDevice(cbMIDIIn, settings.LastInput());
    SelectRememberedDevice(cbMIDIOut, settings.LastOutput());
    cbMIDIInChange(cbMIDIIn);
    cbMIDIOutChange(cbMIDIOut);
    if (routing->StartUpTestNote)
        routing->SendTestNote();
}

void TfmMain::SetCurrentCurveFile(const QString& Path)
{
    // The settings keep the absolute path, while the caption shows only the file name, escaped so
    // a literal "[*]" survives.
    TAppSettings().SetLastCurveFile(QFileInfo(Path).absoluteFilePath());
    setWindowTitle(LiteralCaption(QStringLiteral("Velomorph - %1").arg(QFileInfo(Path).fileName())));
    Curve.Saved(Path);
}

bool TfmMain::ConfirmSaveIfModified()
{
    // An unmodified curve closes without a question.
    if (!Curve.Modified())
        return true;
    switch (prompts.AskYesNoCancel(this, QStringLiteral("Courbe modifiée. Enregistrer ?"))) {
    case IPrompts::Answer::Cancel:
        return false;
    case IPrompts::Answer::Yes:
        // Yes saves through the same path as "Sauver", with no action as Sender.
        ActGraphSaveExecute(nullptr);
        return true;
    case IPrompts::Answer::No:
        return true;
    }
    // Reached only by an Answer value outside the three cases.
    return false;
}

void TfmMain::FormCloseQuery(QObject* /*Sender*/, bool& CanClose)
{
    // CloseRequested is set before the question, so nothing is sent while the dialog waits. Both
    // refusal paths reset it, and the caller's CanClose is left unchanged when the close may go
    // ahead.
    SetCloseRequested(true);
    bool mayClose = false;
    try {
        mayClose = ConfirmSaveIfModified();
    } catch (...) {
        SetCloseRequested(false);
        CanClose = false;
        throw;
    }
    if (!mayClose) {
        SetCloseRequested(false);
        CanClose = false;
    }
}

void TfmMain::SetCloseRequested(bool Requested)
{
    // The window's flag and the routing's own copy are always set together here.
    CloseRequested = Requested;
    // The thru route reads its own copy, on the thread that forwards.
    if (routing)
        routing->SetCloseRequested(Requested);
}

void TfmMain::closeEvent(QCloseEvent* event)
{
    // Under a session manager the session decides the close. The event is ignored and the request
    // is handed to it.
    if (Session) {
        event->ignore();
        Session->CloseWindow();
        return;
    }
    // Refused until the query has said yes, so an error leaving the query
    // keeps the window open.
    event->ignore();
    // Accepted only when FormCloseQuery returns with canClose still true.
    bool canClose = true;
    FormCloseQuery(this, canClose);
    if (canClose)
        event->accept();
}

void TfmMain::ActAppCloseExecute(QObject* /*Sender*/)
{
    // close() goes through closeEvent, so "Quitter" asks the same question as the title bar's
    // close button.
    close();
}

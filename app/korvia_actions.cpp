// KorviaApp's actions, menus, tool bar and Window menu, with the desktop's shortcuts and
// icons where it has them.

#include "app/korvia.h"

#include "app/helpdialog.h"
#include "app/icons.h"
#include "app/parameterbar.h"
#include "app/recentfiles.h"

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>
#include <QWhatsThis>

#include <variant>

namespace {

// None leaves an action plain. Off and On both make it checkable and give the state it starts in,
// which initActions sets.
enum class Check { None, Off, On };

// An action's picture: the desktop theme's icon of that name, else the one drawn here.
struct Icon {
    // Looked up in the desktop's icon theme when the action is made. A name the theme lacks is no
    // error: the drawn picture takes its place.
    const char* themeName;
    const char* const* drawn; // XPM data
};

// ActionRow keeps the address of one of these, and initActions' table is static, so they have to
// live as long as the program, as namespace constants do.
constexpr Icon openIcon{"document-open", fileopen};
constexpr Icon saveIcon{"document-save", filesave};
constexpr Icon updateIcon{"view-refresh", magick};

// The desktop's keys for standard, with key (when set) first: the keys the program has always
// had stay, and the desktop's others come with them.
QList<QKeySequence> shortcutsFor(QKeySequence::StandardKey standard, const QKeySequence& key) {
    // UnknownKey has no desktop bindings to ask for, so the list starts empty and can hold at most
    // key.
    QList<QKeySequence> keys = standard == QKeySequence::UnknownKey
                                   ? QList<QKeySequence>()
                                   : QKeySequence::keyBindings(standard);
    // With desktop bindings A and B, key B gives B, A; key C gives C, A, B; an empty key leaves A,
    // B as they are.
    if (!key.isEmpty()) {
        // Removing key first keeps it from standing in the list twice. It goes to the front
        // because QAction takes the first shortcut of a list as the primary one, the one menus
        // show.
        keys.removeAll(key);
        keys.prepend(key);
    }
    // The list may be empty, as for Save As, and the action then has no shortcut.
    return keys;
}

// What one action is made of. The texts are translated when the action is made; text is the
// tool-tip and tool-button label, menuText the entry with its mnemonic.
struct ActionRow {
    // The KorviaApp member that receives the new action. A pointer to member lets the static table
    // name it without an object; initActions applies it to this.
    QAction* KorviaApp::*action;
    // The table holds the untranslated source text, which QT_TR_NOOP only marks for the
    // translation tools. The lookup happens in tr() in initActions, so a text put here without the
    // mark would not be collected for translation.
    const char* text;
    const char* menuText;
    // The desktop's standard shortcut (UnknownKey: none) and the key the action has always had
    // (null: none), which comes first where the two differ.
    QKeySequence::StandardKey standardKey;
    // Text such as "Ctrl+O", passed through tr() before QKeySequence parses it, so a translation
    // can name another key.
    const char* accelerator;
    Check check;      // toggle actions take their state before they are connected
    // Shared, not owned: it points to one of the constants above.
    const Icon* icon; // null: none
    const char* statusTip;
    const char* whatsThis;
    const char* whatsThisEnd; // a second piece translated apart; null: none
    // Plain actions connect triggered(), toggle actions toggled(bool), to the main window or
    // to the workspace.
    std::variant<void (KorviaApp::*)(), void (KorviaApp::*)(bool), void (QMdiArea::*)()> slot;
};

} // namespace

// Makes every action in the table, stores it in its member and connects it. This has to come
// before initMenuBar and initToolBar, which put those members into menus and the bar, and after
// workspace is made, since Cascade and Tile are connected straight to it.
void KorviaApp::initActions() {
    // Built once, at the first call. The order of rows does not decide where an entry appears:
    // initMenuBar and initToolBar do that, so a new action needs a row here and also a place
    // there. The type of the last field chooses the signal, so changing a slot between taking
    // nothing and taking a bool also changes when it runs.
    static const ActionRow rows[] = {
        {&KorviaApp::fileOpen, QT_TR_NOOP("Open File"), QT_TR_NOOP("&Open..."), QKeySequence::Open,
         QT_TR_NOOP("Ctrl+O"), Check::None, &openIcon, QT_TR_NOOP("Opens an existing document"),
         QT_TR_NOOP("Open File\n\nOpens an existing document"), nullptr, &KorviaApp::slotFileOpen},
        {&KorviaApp::fileSave, QT_TR_NOOP("Save File"), QT_TR_NOOP("&Save"), QKeySequence::Save,
         QT_TR_NOOP("Ctrl+S"), Check::None, &saveIcon, QT_TR_NOOP("Saves the actual document"),
         QT_TR_NOOP("Save File.\n\nSaves the actual document"), nullptr, &KorviaApp::slotFileSave},
        // Save As has no key of its own: Save asks for a name where the document needs one.
        {&KorviaApp::fileSaveAs, QT_TR_NOOP("Save File As"), QT_TR_NOOP("Save &as..."),
         QKeySequence::UnknownKey, nullptr, Check::None, nullptr,
         QT_TR_NOOP("Saves the actual document under a new filename"),
         QT_TR_NOOP("Save As\n\nSaves the actual document under a new filename"), nullptr,
         &KorviaApp::slotFileSaveAs},
        {&KorviaApp::fileClose, QT_TR_NOOP("Close File"), QT_TR_NOOP("&Close"), QKeySequence::Close,
         QT_TR_NOOP("Ctrl+W"), Check::None, nullptr, QT_TR_NOOP("Closes the actual document"),
         QT_TR_NOOP("Close File\n\nCloses the actual document"), nullptr,
         &KorviaApp::slotFileClose},
        {&KorviaApp::filePrint, QT_TR_NOOP("Print File"), QT_TR_NOOP("&Print"), QKeySequence::Print,
         QT_TR_NOOP("Ctrl+P"), Check::None, nullptr, QT_TR_NOOP("Prints out the actual document"),
         QT_TR_NOOP("Print File\n\nPrints out the actual document"), nullptr,
         &KorviaApp::slotFilePrint},
        {&KorviaApp::fileExportImage, QT_TR_NOOP("Export Image"), QT_TR_NOOP("Export &Image..."),
         QKeySequence::UnknownKey, nullptr, Check::None, nullptr,
         QT_TR_NOOP("Saves the active 3D view's picture as PNG, SVG or PDF"),
         QT_TR_NOOP("Export Image\n\nSaves the picture of the active 3D view as a PNG image "
                    "of the size you choose, or as an SVG or PDF vector drawing."),
         nullptr, &KorviaApp::slotFileExportImage},
        {&KorviaApp::fileExportVertices, QT_TR_NOOP("Export Vertices"),
         QT_TR_NOOP("Export &Vertices..."), QKeySequence::UnknownKey, nullptr, Check::None, nullptr,
         QT_TR_NOOP("Saves the active 3D view's vertices as CSV"),
         QT_TR_NOOP("Export Vertices\n\nSaves every vertex the active 3D view draws, at full "
                    "detail, as CSV: position, base, x, y, z."),
         nullptr, &KorviaApp::slotFileExportVertices},
        {&KorviaApp::fileQuit, QT_TR_NOOP("Exit"), QT_TR_NOOP("E&xit"), QKeySequence::Quit,
         QT_TR_NOOP("Ctrl+Q"), Check::None, nullptr, QT_TR_NOOP("Quits the application"),
         QT_TR_NOOP("Exit\n\nQuits the application"), nullptr, &KorviaApp::slotFileQuit},
        {&KorviaApp::viewLineWrap, QT_TR_NOOP("LineWrap"), QT_TR_NOOP("&Linewrap"),
         QKeySequence::UnknownKey, nullptr, Check::Off, nullptr,
         QT_TR_NOOP("Enables/disables line wrap in all views; switching it on also sets the "
                    "orthogonal projection"),
         QT_TR_NOOP("LineWrap\n\nEnables/disables line wrap in all views.\nSwitching it on also "
                    "changes the projection of every view to orthogonal."),
         nullptr, &KorviaApp::slotViewLineWrap},
        {&KorviaApp::viewPerspective, QT_TR_NOOP("Perspective"), QT_TR_NOOP("Perspective"),
         QKeySequence::UnknownKey, nullptr, Check::Off, nullptr,
         QT_TR_NOOP("Sets the current projection to Perspective"),
         QT_TR_NOOP("Perspective\n\n Changes the projection"), QT_TR_NOOP(" to perspective."),
         &KorviaApp::slotViewPerspective},
        {&KorviaApp::viewOrthogonal, QT_TR_NOOP("Orthogonal"), QT_TR_NOOP("Orthogonal"),
         QKeySequence::UnknownKey, nullptr, Check::On, nullptr,
         QT_TR_NOOP("Sets the current projection to Orthogonal"),
         QT_TR_NOOP("Orthogonal\n\n Changes the projection"), QT_TR_NOOP(" to orthogonal."),
         &KorviaApp::slotViewOrthogonal},
        {&KorviaApp::viewRealTime, QT_TR_NOOP("RealTime"), QT_TR_NOOP("&RealTime"),
         QKeySequence::UnknownKey, nullptr, Check::Off, nullptr,
         QT_TR_NOOP("Enables/disables realtime updates"),
         QT_TR_NOOP("Realtime\n\nEnables/disables realtime updates"), nullptr,
         &KorviaApp::slotViewRealTime},
        {&KorviaApp::viewAutoRotate, QT_TR_NOOP("AutoRotate"), QT_TR_NOOP("&AutoRotate"),
         QKeySequence::UnknownKey, nullptr, Check::Off, nullptr,
         QT_TR_NOOP("Enables/disables automatic rotation"),
         QT_TR_NOOP("Auto Rotate\n\nEnables/disables automatic rotation"), nullptr,
         &KorviaApp::slotViewAutoRotate},
        {&KorviaApp::viewWhite, QT_TR_NOOP("White"), QT_TR_NOOP("White"), QKeySequence::UnknownKey,
         nullptr, Check::Off, nullptr, QT_TR_NOOP("Sets the background color to white"),
         QT_TR_NOOP("White\n\n Changes the background to white."), nullptr,
         &KorviaApp::slotViewWhite},
        {&KorviaApp::viewBlack, QT_TR_NOOP("Black"), QT_TR_NOOP("Black"), QKeySequence::UnknownKey,
         nullptr, Check::On, nullptr, QT_TR_NOOP("Sets the background to black."),
         QT_TR_NOOP("Black\n\nChanges the background to black."), nullptr,
         &KorviaApp::slotViewBlack},
        {&KorviaApp::viewLegend, QT_TR_NOOP("Legend"), QT_TR_NOOP("L&egend"),
         QKeySequence::UnknownKey, nullptr, Check::On, nullptr,
         QT_TR_NOOP("Shows/hides the key of the base colours in every 3D view"),
         QT_TR_NOOP("Legend\n\nShows or hides the key of the base colours in a corner of every "
                    "3D view."),
         nullptr, &KorviaApp::showLegend},
        {&KorviaApp::viewTicks, QT_TR_NOOP("Ticks"), QT_TR_NOOP("&Ticks"), QKeySequence::UnknownKey,
         nullptr, Check::On, nullptr,
         QT_TR_NOOP("Shows/hides the position ticks along the curve in every 3D view"),
         QT_TR_NOOP("Ticks\n\nShows or hides marks with their positions at round places along "
                    "the curve in every 3D view."),
         nullptr, &KorviaApp::showTicks},
        {&KorviaApp::viewFeatures, QT_TR_NOOP("Features"), QT_TR_NOOP("Fea&tures"),
         QKeySequence::UnknownKey, nullptr, Check::On, nullptr,
         QT_TR_NOOP("Shows/hides the features as bands with their names along the curve"),
         QT_TR_NOOP("Features\n\nShows or hides the annotated features (genes, CDS, ...) as "
                    "coloured bands along the curve of every 3D view, each with its name where "
                    "there is room. The navigator's Features entry chooses the kinds shown."),
         nullptr, &KorviaApp::showFeatures},
        {&KorviaApp::viewBack, QT_TR_NOOP("Back"), QT_TR_NOOP("&Back"), QKeySequence::Back,
         QT_TR_NOOP("Alt+Left"), Check::None, nullptr,
         QT_TR_NOOP("Returns the active 3D view to its camera before the last Find"),
         QT_TR_NOOP("Back\n\nTurns the active 3D view back to where its camera was before the "
                    "last feature or place it was turned to."),
         nullptr, &KorviaApp::slotViewBack},
        {&KorviaApp::viewCompare, QT_TR_NOOP("Compare"), QT_TR_NOOP("&Compare..."),
         QKeySequence::UnknownKey, nullptr, Check::None, nullptr,
         QT_TR_NOOP("Shows several documents or records side by side in one 3D view"),
         QT_TR_NOOP("Compare\n\nShows the curves of several documents, or of records of one "
                    "file, in one 3D view with one camera: side by side in lanes, or overlaid "
                    "from one origin."),
         nullptr, &KorviaApp::slotViewCompare},
        {&KorviaApp::viewLinkCameras, QT_TR_NOOP("Link Cameras"), QT_TR_NOOP("&Link Cameras"),
         QKeySequence::UnknownKey, nullptr, Check::Off, nullptr,
         QT_TR_NOOP("Links the active 3D view's camera with the other linked views"),
         QT_TR_NOOP("Link Cameras\n\nTurning, moving or zooming one linked 3D view does the "
                    "same in every other linked view. Check it in each view to link."),
         nullptr, &KorviaApp::slotViewLinkCameras},
        {&KorviaApp::editFind, QT_TR_NOOP("Find"), QT_TR_NOOP("&Find..."), QKeySequence::Find,
         QT_TR_NOOP("Ctrl+F"), Check::None, nullptr,
         QT_TR_NOOP("Finds features and positions of the current document"),
         QT_TR_NOOP("Find\n\nSearches the features of the current document by name, locus tag, "
                    "product or ID, and goes to positions (1200000, 1,200,000, chr2:1,000-2,000, "
                    "a record's name). Choosing a result turns the 3D view to it."),
         nullptr, &KorviaApp::slotEditFind},
        {&KorviaApp::fileAddAnnotations, QT_TR_NOOP("Add Annotations"),
         QT_TR_NOOP("Add A&nnotations..."), QKeySequence::UnknownKey, nullptr, Check::None, nullptr,
         QT_TR_NOOP("Reads the features of a GFF3, GTF or BED file into the document"),
         QT_TR_NOOP("Add Annotations\n\nReads the features of a GFF3, GTF or BED file "
                    "(compressed or not) into the current document, matching its sequence names "
                    "to the document's records."),
         nullptr, &KorviaApp::slotFileAddAnnotations},
        {&KorviaApp::fileSaveSession, QT_TR_NOOP("Save Session"), QT_TR_NOOP("Save Sessio&n..."),
         QKeySequence::UnknownKey, nullptr, Check::None, nullptr,
         QT_TR_NOOP("Saves the open documents, their windows and annotations as a session"),
         QT_TR_NOOP("Save Session\n\nWrites a small .korvia file naming each open document's "
                    "file, parameters, annotation files, cameras and highlights and the window "
                    "layout, to be opened again with Open Session."),
         nullptr, &KorviaApp::slotFileSaveSession},
        {&KorviaApp::fileOpenSession, QT_TR_NOOP("Open Session"), QT_TR_NOOP("Open Sessi&on..."),
         QKeySequence::UnknownKey, nullptr, Check::None, nullptr,
         QT_TR_NOOP("Opens the documents and windows of a saved session"),
         QT_TR_NOOP("Open Session\n\nOpens every document of a .korvia session file with its "
                    "parameters, annotation files, windows, cameras and highlights."),
         nullptr, &KorviaApp::slotFileOpenSession},
        {&KorviaApp::documentInfo, QT_TR_NOOP("Sequence Information"),
         QT_TR_NOOP("Sequence &Information..."), QKeySequence::UnknownKey, nullptr, Check::None,
         nullptr, QT_TR_NOOP("Shows the composition of the current document and of its range"),
         QT_TR_NOOP("Sequence Information\n\nShows the length and base counts of the current "
                    "document and of its Start to End range, with the GC content and the "
                    "cumulative GC skew along the range."),
         nullptr, &KorviaApp::showSequenceInfo},
        // The two bar switches start off: the constructor switches them on once both bars exist.
        {&KorviaApp::viewFitWholeCurve, QT_TR_NOOP("Fit Whole Curve"),
         QT_TR_NOOP("&Fit Whole Curve"), QKeySequence::UnknownKey, QT_TR_NOOP("Home"), Check::None,
         nullptr, QT_TR_NOOP("Shows the whole drawn range of the active 3D view"),
         QT_TR_NOOP("Fit Whole Curve\n\nTurns the active 3D view side-on and scales it so that "
                    "the whole drawn range, start to end, is in view."),
         nullptr, &KorviaApp::fitActiveView},
        {&KorviaApp::viewEqualAxes, QT_TR_NOOP("Equal Axes"), QT_TR_NOOP("E&qual Axes"),
         QKeySequence::UnknownKey, nullptr, Check::On, nullptr,
         QT_TR_NOOP("Draws the active 3D view with one unit as long along every axis"),
         QT_TR_NOOP("Equal Axes\n\nDraws the active 3D view with one unit as long along every "
                    "axis: the curve's true shape. A long curve fitted whole is a thin line."),
         nullptr, &KorviaApp::slotViewEqualAxes},
        {&KorviaApp::viewFillAxes, QT_TR_NOOP("Axes Scaled to Fill"),
         QT_TR_NOOP("A&xes Scaled to Fill"), QKeySequence::UnknownKey, nullptr, Check::Off, nullptr,
         QT_TR_NOOP("Scales the active 3D view's z against x and y so that the curve fills it"),
         QT_TR_NOOP("Axes Scaled to Fill\n\nScales z against x and y in the active 3D view so "
                    "that the drawn range fills the view's width as its circle fills the "
                    "height; turning keeps the scale. The legend notes the scale. Fit Whole "
                    "Curve chooses it for a curve too long and thin to see with equal axes."),
         nullptr, &KorviaApp::slotViewFillAxes},
        {&KorviaApp::viewToolBar, QT_TR_NOOP("Toolbar"), QT_TR_NOOP("Tool&bar"),
         QKeySequence::UnknownKey, nullptr, Check::Off, nullptr,
         QT_TR_NOOP("Enables/disables the toolbar"),
         QT_TR_NOOP("Toolbar\n\nEnables/disables the toolbar"), nullptr,
         &KorviaApp::slotViewToolBar},
        {&KorviaApp::viewStatusBar, QT_TR_NOOP("Statusbar"), QT_TR_NOOP("&Statusbar"),
         QKeySequence::UnknownKey, nullptr, Check::Off, nullptr,
         QT_TR_NOOP("Enables/disables the statusbar"),
         QT_TR_NOOP("Statusbar\n\nEnables/disables the statusbar"), nullptr,
         &KorviaApp::slotViewStatusBar},
        {&KorviaApp::windowCascade, QT_TR_NOOP("Cascade"), QT_TR_NOOP("&Cascade"),
         QKeySequence::UnknownKey, nullptr, Check::None, nullptr,
         QT_TR_NOOP("Cascades all windows"), QT_TR_NOOP("Cascade\n\nCascades all windows"), nullptr,
         &QMdiArea::cascadeSubWindows},
        {&KorviaApp::windowTile, QT_TR_NOOP("Tile"), QT_TR_NOOP("&Tile"), QKeySequence::UnknownKey,
         nullptr, Check::None, nullptr, QT_TR_NOOP("Tiles all windows"),
         QT_TR_NOOP("Tile\n\nTiles all windows"), nullptr, &QMdiArea::tileSubWindows},
        {&KorviaApp::helpAbout, QT_TR_NOOP("About"), QT_TR_NOOP("&About..."),
         QKeySequence::UnknownKey, nullptr, Check::None, nullptr,
         QT_TR_NOOP("About the application"), QT_TR_NOOP("About\n\nAbout the application"), nullptr,
         &KorviaApp::slotHelpAbout},
        {&KorviaApp::helpMouseAndKeys, QT_TR_NOOP("Mouse and Keys"), QT_TR_NOOP("&Mouse and Keys"),
         QKeySequence::UnknownKey, nullptr, Check::None, nullptr,
         QT_TR_NOOP("Lists what the mouse and keys do in a 3D view"),
         QT_TR_NOOP("Mouse and Keys\n\nLists every mouse, wheel and key binding of the 3D views"),
         nullptr, &KorviaApp::showMouseAndKeys},
        {&KorviaApp::updateButton, QT_TR_NOOP("Update Korvias"), QT_TR_NOOP("&Update...."),
         QKeySequence::UnknownKey, nullptr, Check::None, &updateIcon,
         QT_TR_NOOP("Updates the selected Korvias"),
         QT_TR_NOOP("Update\n\nUpdates the selected Korvias"), nullptr,
         &KorviaApp::slotUpdateButtonClicked},
    };

    // Rows are independent of each other; those that exclude one another, such as Orthogonal and
    // Perspective, are only tied together by the groups made in initMenuBar.
    for (const ActionRow& row : rows) {
        // The fallback is an ordinary argument, so the drawn pixmap is built even when the theme
        // has the icon. QPixmap needs the GUI application to exist, so this cannot run earlier
        // than that. Rows without a picture get an empty QIcon, which shows nothing.
        const QIcon icon = row.icon ? QIcon::fromTheme(QLatin1String(row.icon->themeName),
                                                       QIcon(QPixmap(row.icon->drawn)))
                                    : QIcon();
        // The window is the parent and so owns the action. Menus and the tool bar only refer to
        // it, which lets one action stand in several places with the same state.
        auto* action = new QAction(icon, tr(row.menuText), this);
        // From here on the action is reached by its member name, for example fileOpen for the
        // first row.
        this->*row.action = action;
        // Without this Qt would derive the label from the menu text, dropping the mnemonic and the
        // dots: "&Open..." would give "Open" where the row asks for "Open File".
        action->setIconText(tr(row.text));
        // The tool-tip too would otherwise be derived from the menu text.
        action->setToolTip(tr(row.text));
        // A null accelerator becomes an empty sequence, which shortcutsFor leaves out. Save has
        // both a standard key and a text, so Ctrl+S comes first and the desktop's other keys
        // follow. Fit Whole Curve has UnknownKey and "Home", so Home is its one key. Save As has
        // neither and gets no shortcut.
        action->setShortcuts(shortcutsFor(
            row.standardKey, row.accelerator ? QKeySequence(tr(row.accelerator)) : QKeySequence()));
        action->setStatusTip(tr(row.statusTip));
        // Each piece is a separate entry in the translations, so each is looked up by itself and
        // the results are joined afterwards. Joining first would look up a text that was never
        // marked. Perspective's help, for instance, ends with the separately translated " to
        // perspective.".
        action->setWhatsThis(row.whatsThisEnd ? tr(row.whatsThis) + tr(row.whatsThisEnd)
                                              : tr(row.whatsThis));
        // Actions with Check::None skip this and never hold a check, so connecting them to
        // toggled() would do nothing.
        if (row.check != Check::None) {
            action->setCheckable(true);
            // Nothing is connected yet, so an On row changes its state without running its slot.
            // The starting check therefore only describes a state; it does not bring it about. In
            // each pair that later becomes exclusive just one row is On: Orthogonal, Black and
            // Equal Axes.
            action->setChecked(row.check == Check::On);
        }
        // The alternative held by the variant decides the connection. triggered() comes when the
        // action is activated and not when code calls setChecked(), while toggled(bool) comes with
        // every change of state, including one made by code or by an exclusive group unchecking
        // the action. This is why openFiles can set the projection and background through
        // setChecked(). After the first two tests only the QMdiArea alternative is left, so the
        // std::get in the last branch matches.
        if (const auto* slot = std::get_if<void (KorviaApp::*)()>(&row.slot))
            connect(action, &QAction::triggered, this, *slot);
        else if (const auto* toggle = std::get_if<void (KorviaApp::*)(bool)>(&row.slot))
            connect(action, &QAction::toggled, this, *toggle);
        else
            connect(action, &QAction::triggered, workspace,
                    std::get<void (QMdiArea::*)()>(row.slot));
    }

    // The group exists so that Cascade and Tile can be enabled and disabled together;
    // windowMenuAboutToShow does that each time the menu opens.
    windowAction = new QActionGroup(this);
    // A new group is exclusive by default. These two are commands, not alternatives, so that is
    // switched off.
    windowAction->setExclusive(false);
    // Works only after the loop above has filled windowCascade and windowTile.
    windowAction->addAction(windowCascade);
    windowAction->addAction(windowTile);
}

// Arranges the actions from initActions into menus and ties the alternatives into exclusive
// groups. It also needs recentFiles and workspace to exist. The menus are filled first and put on
// the bar at the end, and the Window menu stays empty until it is opened.
void KorviaApp::initMenuBar() {
    fileMenu = new QMenu(tr("&File"), menuBar());
    fileMenu->addAction(fileOpen);
    // The submenu belongs to recentFiles, which fills it; only its place in the File menu is
    // settled here.
    fileMenu->addMenu(recentFiles->menu());
    fileMenu->addAction(fileClose);
    fileMenu->addAction(fileAddAnnotations);
    fileMenu->addSeparator();
    fileMenu->addAction(fileOpenSession);
    fileMenu->addAction(fileSaveSession);
    fileMenu->addSeparator();
    fileMenu->addAction(fileSave);
    fileMenu->addAction(fileSaveAs);
    fileMenu->addSeparator();
    fileMenu->addAction(filePrint);
    fileMenu->addAction(fileExportImage);
    fileMenu->addAction(fileExportVertices);
    fileMenu->addSeparator();
    fileMenu->addAction(fileQuit);

    editMenu = new QMenu(tr("&Edit"), menuBar());
    editMenu->addAction(editFind);

    viewMenu = new QMenu(tr("&View"), menuBar());
    viewMenu->addAction(viewToolBar);
    viewMenu->addAction(viewStatusBar);
    viewMenu->addAction(viewLineWrap);
    viewMenu->addAction(viewRealTime);
    viewMenu->addAction(viewAutoRotate);

    QMenu* projectionMenu = viewMenu->addMenu(QStringLiteral("Projection"));
    // In an exclusive group, checking one action unchecks the other. When Perspective is checked,
    // Orthogonal goes off and both emit toggled(). Since the table starts with Orthogonal on and
    // Perspective off, adding them here changes nothing.
    auto* projectionGroup = new QActionGroup(this);
    projectionGroup->setExclusive(true);
    projectionGroup->addAction(viewOrthogonal);
    projectionGroup->addAction(viewPerspective);
    // The entries follow the order in which they joined the group, so Orthogonal stands above
    // Perspective.
    projectionMenu->addActions(projectionGroup->actions());

    QMenu* backgroundMenu = viewMenu->addMenu(QStringLiteral("Background"));
    // Works as the projection group does, with Black as the one checked at the start. openFiles
    // relies on this too: it checks White or Black and leaves it to the group to uncheck the
    // other.
    auto* backgroundGroup = new QActionGroup(this);
    backgroundGroup->setExclusive(true);
    backgroundGroup->addAction(viewWhite);
    backgroundGroup->addAction(viewBlack);
    backgroundMenu->addActions(backgroundGroup->actions());
    viewMenu->addAction(viewLegend);
    viewMenu->addAction(viewTicks);
    viewMenu->addAction(viewFeatures);
    viewMenu->addSeparator();
    viewMenu->addAction(viewFitWholeCurve);
    viewMenu->addAction(viewBack);
    // The two aspects exclude each other like the groups above, but their entries go straight into
    // the View menu instead of a submenu.
    auto* aspectGroup = new QActionGroup(this);
    aspectGroup->setExclusive(true);
    aspectGroup->addAction(viewEqualAxes);
    aspectGroup->addAction(viewFillAxes);
    viewMenu->addActions(aspectGroup->actions());
    // The checks follow the active view; they are set afresh when the menu opens.
    connect(viewMenu, &QMenu::aboutToShow, this, &KorviaApp::showAspectState);
    // This signal also comes with a null window when the last active one is deactivated. The
    // window is not passed on, as showAspectState takes no argument, so it has to find the active
    // view itself and cope with there being none.
    connect(workspace, &QMdiArea::subWindowActivated, this, &KorviaApp::showAspectState);
    viewMenu->addSeparator();
    viewMenu->addAction(viewCompare);
    viewMenu->addAction(viewLinkCameras);

    documentMenu = new QMenu(tr("&Document"), menuBar());
    documentMenu->addAction(documentInfo);

    // Left empty on purpose: its entries depend on which windows are open.
    windowMenu = new QMenu(tr("&Window"), this);
    // Rebuilding at each opening means no other code has to update the menu when a window opens,
    // closes or changes its title.
    connect(windowMenu, &QMenu::aboutToShow, this, &KorviaApp::windowMenuAboutToShow);

    helpMenu = new QMenu(tr("&Help"), menuBar());
    helpMenu->addAction(helpAbout);
    helpMenu->addAction(helpMouseAndKeys);
    helpMenu->addSeparator();
    // Qt makes this action, which is why it has no row in the table. It starts the mode in which a
    // click on an item shows its help, such as the whatsThis texts set in initActions.
    whatsThisAction = QWhatsThis::createAction(this);
    whatsThisAction->setText(tr("What's &This"));
    // Replaces the keys Qt gave the action: Shift+F1 comes first, then any others the desktop has
    // for What's This.
    whatsThisAction->setShortcuts(
        shortcutsFor(QKeySequence::WhatsThis, QKeySequence(Qt::SHIFT | Qt::Key_F1)));
    helpMenu->addAction(whatsThisAction);

    // The order of these calls is the order on the bar. addMenu() does not take ownership; each
    // menu is deleted with the parent it was constructed with.
    menuBar()->addMenu(fileMenu);
    menuBar()->addMenu(editMenu);
    menuBar()->addMenu(viewMenu);
    menuBar()->addMenu(documentMenu);
    menuBar()->addMenu(windowMenu);
    menuBar()->addMenu(helpMenu);
}

// Puts the file buttons into parameterBar, which must already exist along with the actions. The
// buttons are inserted before the bar's first action; if the bar were empty, value(0) would give
// null and Qt would append them instead of failing.
void KorviaApp::initToolBar() {
    // QMainWindow identifies tool bars by object name when it saves and restores its layout, so a
    // changed name would no longer match a layout saved under this one.
    parameterBar->setObjectName(QStringLiteral("file operations"));
    // viewToolBar is the one switch of the tool bar: keep it out of the bars' context menu.
    parameterBar->toggleViewAction()->setVisible(false);
    addToolBar(parameterBar);
    // The file buttons and Update come before the parameters.
    parameterBar->insertActions(parameterBar->actions().value(0),
                                {fileOpen, fileSave, updateButton});
    connectParameters();
}

// Creates the dialog the first time and shows the same one again for as long as helpDialog points
// to it, so repeated calls do not pile up dialogs. The window is its parent and deletes it at the
// latest when it goes itself.
void KorviaApp::showMouseAndKeys() {
    // Not modal: the bindings stay in view while the user tries them.
    if (!helpDialog)
        helpDialog = new HelpDialog(this);
    // show() does nothing for a dialog that is already visible but covered, so it is also raised
    // and given the keyboard.
    helpDialog->show();
    helpDialog->raise();
    helpDialog->activateWindow();
}

// Runs on each change of viewToolBar's check, whether by the user or by code. The action starts
// unchecked so that switching it on at start is a real change and gets here; setChecked(true) on
// an action already checked emits nothing.
void KorviaApp::slotViewToolBar(bool toggle) {
    statusMessage(tr("Toggle toolbar..."));
    parameterBar->setVisible(toggle);
    statusMessage(tr("Ready."));
}

// The counterpart of slotViewToolBar for the status bar, reached in the same way from
// viewStatusBar.
void KorviaApp::slotViewStatusBar(bool toggle) {
    statusMessage(tr("Toggle statusbar..."));
    // QMainWindow::statusBar() creates the bar if the window has none yet, so the result is not
    // null.
    statusBar()->setVisible(toggle);
    statusMessage(tr("Ready."));
}

// Rebuilds the Window menu just before it is shown: the two layout commands, then one numbered
// entry for each visible window, with the current one checked.
void KorviaApp::windowMenuAboutToShow() {
    // clear() deletes the window entries of the last opening, which the menu itself owns. Cascade
    // and Tile belong to the main window, so they are only taken out and can be added again below.
    windowMenu->clear();
    windowMenu->addAction(windowCascade);
    windowMenu->addAction(windowTile);
    const QList<QMdiSubWindow*> windows = visibleWindows();
    // Reaches both Cascade and Tile through their group; with no visible window there is nothing
    // to arrange and both are greyed.
    windowAction->setEnabled(!windows.isEmpty());
    windowMenu->addSeparator();
    // May be null when no window is current; then no entry matches it and none is checked.
    QMdiSubWindow* active = workspace->currentSubWindow();
    for (int i = 0; i < windows.size(); ++i) {
        // Counting starts at 1 for the user and at 0 in the code: the first window, titled "a",
        // becomes "&1 a", with 1 as its mnemonic. The title is appended after arg() has run, so a
        // "%1" inside a title is not taken for a placeholder.
        QAction* entry =
            windowMenu->addAction(tr("&%1 ").arg(i + 1) + windows.at(i)->windowTitle());
        // Choosing an entry flips its check, but that does not last: the next opening builds the
        // entries anew from the window that is current then.
        entry->setCheckable(true);
        entry->setChecked(windows.at(i) == active);
        // The entry keeps the window's place in the list, not a pointer, so it cannot refer to a
        // window deleted since. i is captured by value because the loop goes on changing it.
        connect(entry, &QAction::triggered, this, [this, i] { windowMenuActivated(i); });
    }
}

// Brings forward the window at place id, counted from 0, in visibleWindows(). The list is fetched
// again, so id only means the same window while the list is as it was when the menu was built.
void KorviaApp::windowMenuActivated(int id) {
    const QList<QMdiSubWindow*> windows = visibleWindows();
    // A window may have gone since the menu was built. With two windows left, an id of 2 is out of
    // range and the choice is quietly dropped.
    if (id < 0 || id >= windows.size())
        return;
    QMdiSubWindow* window = windows.at(id);
    // A subwindow can be without a widget; then it is only activated.
    if (window->widget() != nullptr)
        window->widget()->setFocus();
    // Activating a different window also makes workspace emit subWindowActivated, which brings the
    // aspect checks up to date through the connection made in initMenuBar.
    workspace->setActiveSubWindow(window);
}

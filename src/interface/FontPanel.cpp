/*
 * Keeps one shared font dialog and one shared colour dialog for the whole program and sends each
 * choice to one registered window's callback. Windows register with setTarget; each panel owns a
 * PanelWindows that watches activation, focus and presses across the application to decide which
 * registered window is current when a choice is made. A font choice is compared with the font the
 * dialog showed, and the aspects that differ are recorded. Each target then calls convertFont on
 * its own fonts, so only those aspects change. setSelectedFont clears that record, and the dialogs
 * are made on first use.
 */
#include "interface/FontPanel.h"

#include "interface/OwnedWindow.h"

#include "interface/ColorChoice.h"
#include "support/AttributedString.h"
#include "support/AttributedStringDocument.h"
#include "support/FontRegistry.h"

#include <QApplication>
#include <QColorDialog>
#include <QFocusEvent>
#include <QFontDialog>
#include <QTextCharFormat>
#include <algorithm>

namespace {
// The installed face a Qt font stands for, as the text system names it.
Font fontForQFont(const QFont &qfont)
{
    // Passes the font through the document's attribute conversion so the result names the face the
    // text would store; when that yields nothing usable, falls back to family and size, with 12
    // points when the QFont has no positive point size.
    QTextCharFormat format;
    format.setFont(qfont);
    const QVariant font = AttributedStringDocument::attributes(format).value(NSFontAttributeName);
    if (font.canConvert<Font>() && !font.value<Font>().isNull())
        return font.value<Font>();
    return Font(qfont.family(), qfont.pointSizeF() > 0 ? qfont.pointSizeF() : 12.0);
}

// Family and traits as drawn: a font missing here is drawn by its stand-in.
QString familyOf(const Font &font)
{
    const FontRegistry &registry = FontRegistry::shared();
    // A name the registry does not know takes the family Qt actually draws it with.
    return registry.familyName(font.fontName()).value_or(registry.qfont(font).family());
}

bool hasTrait(const Font &font, FontRegistry::Trait trait)
{
    const FontRegistry &registry = FontRegistry::shared();
    // Installed fonts answer from the registry's trait bits, others from the QFont drawn for them;
    // there any trait but bold is read as italic.
    if (registry.isInstalled(font.fontName()))
        return registry.traits(font.fontName()) & trait;
    const QFont drawn = registry.qfont(font);
    return trait == FontRegistry::BoldTrait ? drawn.bold() : drawn.italic();
}

// The font with a trait added or removed; a font missing here changes its
// stand-in, as it has no faces of its own to choose from.
Font withTrait(const Font &font, FontRegistry::Trait trait, bool have)
{
    // A font that already matches is returned as it is, so its face is not swapped needlessly.
    if (hasTrait(font, trait) == have)
        return font;
    const FontRegistry &registry = FontRegistry::shared();
    const Font from =
        registry.isInstalled(font.fontName()) ? font : fontForQFont(registry.qfont(font));
    return have ? registry.convertFontToHaveTrait(from, trait)
                : registry.convertFontToNotHaveTrait(from, trait);
}
} // namespace

// --- PanelWindows ---

PanelWindows::PanelWindows(QObject *parent) : QObject(parent)
{
    // Filtering at application level sees the activation, focus and presses of every widget in
    // every window; without an application object nothing is ever recorded.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

void PanelWindows::add(QWidget *window, bool servesFront)
{
    // Removing first keeps one entry per window, so adding again only updates servesFront.
    remove(window);
    m_windows.push_back({window, servesFront});
}

void PanelWindows::remove(const QWidget *window)
{
    // Also drops entries whose window was destroyed, as their QPointer reads null.
    std::erase_if(m_windows, [window](const Entry &e) { return !e.window || e.window == window; });
}

bool PanelWindows::contains(const QWidget *window) const
{
    return window &&
           std::ranges::any_of(m_windows, [window](const Entry &e) { return e.window == window; });
}

bool PanelWindows::servesFront(const QWidget *window) const
{
    return window && std::ranges::any_of(m_windows, [window](const Entry &e) {
               return e.window == window && e.servesFront;
           });
}

void PanelWindows::setFront(QWidget *window)
{
    // Only registered windows that do not serve the front become the front, so activating a notes
    // window leaves its document the front one.
    if (contains(window) && !servesFront(window))
        m_front = window;
}

void PanelWindows::forgetTyping(const QWidget *window)
{
    if (m_typedIn && m_typedIn->window() == window)
        m_typedIn = nullptr;
}

QWidget *PanelWindows::current() const
{
    // Typed-in text wins only while its window serves the front and is visible: a caret in the
    // outline's visible notes makes the notes the target, while with the notes hidden the front
    // window is, if still registered, else null.
    if (m_typedIn) {
        QWidget *window = m_typedIn->window();
        if (servesFront(window) && window->isVisible())
            return window;
    }
    return contains(m_front) ? m_front.data() : nullptr;
}

void PanelWindows::typedIn(QWidget *widget)
{
    // Choosing in either shared panel is no choice of text to style.
    const QString window = widget ? widget->window()->objectName() : QString();
    // Focus landing in either dialog, known by the object names their dialog() methods set, would
    // otherwise make a panel its own target.
    if (widget && window != u"fontPanel" && window != u"colorPanel")
        m_typedIn = widget;
}

bool PanelWindows::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        // Only top-level windows count; activation delivered to child widgets is ignored.
        if (auto *window = qobject_cast<QWidget *>(watched); window && window->isWindow())
            setFront(window);
        break;
    case QEvent::FocusIn: {
        // A window coming forward hands the focus back where it was: that
        // is no new choice of text.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            typedIn(qobject_cast<QWidget *>(watched));
        break;
    }
    case QEvent::MouseButtonPress:
        // A press into the text that has the focus already chooses it again;
        // toolbar buttons take no focus and choose nothing.
        if (auto *widget = qobject_cast<QWidget *>(watched)) {
            // Only a press inside the focused widget or one of its children counts; a press
            // elsewhere leaves the typed-in widget as it was.
            QWidget *focus = widget->window()->focusWidget();
            if (focus && (focus == widget || focus->isAncestorOf(widget)))
                typedIn(focus);
        }
        break;
    default:
        break;
    }
    // Never consumes the event, so every receiver still gets it.
    return false;
}

// --- FontPanel ---

FontPanel::FontPanel(QObject *parent) : QObject(parent), m_windows(new PanelWindows(this)) {}

FontPanel::~FontPanel()
{
    // m_dialog is a QPointer, so a dialog already destroyed is not deleted twice.
    delete m_dialog;
}

FontPanel &FontPanel::shared()
{
    // Lives as long as the application object, like the platform's panel.
    static QPointer<FontPanel> panel;
    // The QPointer reads null once the application deletes its child, so a later call makes a new
    // panel rather than returning a dangling one.
    if (!panel) {
        panel = new FontPanel(qApp);
        goesWithApplication(panel);
    }
    return *panel;
}

const FontPanel::Entry *FontPanel::entryFor(const QWidget *window) const
{
    if (!window)
        return nullptr;
    for (const Entry &entry : m_targets)
        if (entry.window == window)
            return &entry;
    return nullptr;
}

void FontPanel::setTarget(QWidget *window, Target target, bool servesFront,
                          SelectionSource source)
{
    if (!window)
        return;
    // Entries of destroyed windows go too; a null target therefore just unregisters the window
    // from both lists.
    std::erase_if(m_targets, [window](const Entry &e) { return !e.window || e.window == window; });
    m_windows->remove(window);
    if (target) {
        m_targets.push_back({window, std::move(target), std::move(source)});
        m_windows->add(window, servesFront);
    }
}

QWidget *FontPanel::currentWindow() const
{
    return m_windows->current();
}

void FontPanel::selectionChanged(const QWidget *window)
{
    // Other windows' selections are read when orderFront makes them current.
    if (window && window == currentWindow())
        showSelectionOf(window);
}

void FontPanel::showSelectionOf(const QWidget *window)
{
    // A target styling its text in answer to a choice moves no selection.
    const Entry *entry = entryFor(window);
    // choose() sets m_delivering around the target call; without this check a target reporting its
    // new selection would reset the choice mid-delivery, and convertFont would return later fonts
    // unchanged.
    if (m_delivering || !entry || !entry->source)
        return;
    // A source answering nullopt leaves the panel as it was.
    if (const std::optional<Shown> shown = entry->source())
        setSelectedFont(shown->font, shown->multiple, shown->underline, shown->strikeOut);
}

void FontPanel::setSelectedFont(const Font &font, bool multiple, bool underline, bool strikeOut)
{
    // A null font clears the selection, so the next choice counts as WholeFontChange.
    m_selectedFont = font.isNull() ? std::nullopt : std::optional<Font>(font);
    m_shownFont = m_selectedFont;
    // With no choice and no change bits, convertFont returns fonts unchanged until the user picks
    // again.
    m_chosenFont.reset();
    m_changes = 0;
    m_shownUnderline = underline;
    m_shownStrikeOut = strikeOut;
    m_underlineChange.reset();
    m_strikeOutChange.reset();
    m_multiple = multiple;
    if (m_dialog && m_selectedFont) {
        // Blocks currentFontChanged, so showing a selection is not read as a choice and sent to
        // the target.
        const QSignalBlocker quiet(m_dialog);
        QFont shown = FontRegistry::shared().qfont(*m_selectedFont);
        shown.setUnderline(underline);
        shown.setStrikeOut(strikeOut);
        m_dialog->setCurrentFont(shown);
    }
}

Font FontPanel::convertFont(const Font &font) const
{
    if (!m_chosenFont)
        return font;
    if (font.isNull() || (m_changes & WholeFontChange))
        return *m_chosenFont;
    const Font &chosen = *m_chosenFont;
    Font result = font;
    if (m_changes & FamilyChange) {
        // The chosen family in the target's own traits, unless the choice
        // changed those too.
        result = Font(chosen.fontName(), font.pointSize());
        // Example: shown Helvetica Bold 12, chosen Times Bold 12 sets only FamilyChange; a target
        // font Courier Italic 14 becomes the chosen Times face at 14, then loses bold and gains
        // italic from its own font, ending Times Italic 14.
        for (const auto &[trait, change] : {std::pair{FontRegistry::BoldTrait, BoldChange},
                                           std::pair{FontRegistry::ItalicTrait, ItalicChange}})
            if (!(m_changes & change))
                result = withTrait(result, trait, hasTrait(font, trait));
    } else {
        // Without a family change, only the toggled traits are copied from the chosen font onto
        // the target's own face.
        for (const auto &[trait, change] : {std::pair{FontRegistry::BoldTrait, BoldChange},
                                           std::pair{FontRegistry::ItalicTrait, ItalicChange}})
            if (m_changes & change)
                result = withTrait(result, trait, hasTrait(chosen, trait));
    }
    // The size is taken from the chosen font after the face has been settled.
    if (m_changes & SizeChange)
        result = result.withSize(chosen.pointSize());
    return result;
}

QFontDialog *FontPanel::dialog()
{
    if (!m_dialog) {
        // Made without a parent, so it is a window of its own; the destructor deletes it.
        m_dialog = new QFontDialog;
        m_dialog->setObjectName(QStringLiteral("fontPanel"));
        // With no buttons, each change is a choice delivered at once through currentFontChanged.
        m_dialog->setOption(QFontDialog::NoButtons);
        m_dialog->setWindowTitle(tr("Fonts"));
        // Kept above every document, as the user styles branch after branch.
        ownByProgram(m_dialog);
        // A selection set before the dialog existed is shown as soon as it is made.
        if (m_selectedFont) {
            QFont shown = FontRegistry::shared().qfont(*m_selectedFont);
            shown.setUnderline(m_shownUnderline);
            shown.setStrikeOut(m_shownStrikeOut);
            m_dialog->setCurrentFont(shown);
        }
        connect(m_dialog, &QFontDialog::currentFontChanged, this,
                [this](const QFont &font) { chooseDialogFont(font); });
    }
    return m_dialog;
}

void FontPanel::orderFront(QWidget *window)
{
    // setFront ignores a window that is not registered or that serves the front.
    m_windows->setFront(window);
    QFontDialog *panel = dialog();
    // The current target's selection is loaded before the panel appears, not after.
    showSelectionOf(currentWindow());
    panel->show();
    panel->raise();
}

void FontPanel::chooseFont(const Font &font)
{
    // A choice made outside the dialog leaves underline and strike-out as each target has them.
    m_underlineChange.reset();
    m_strikeOutChange.reset();
    choose(font);
}

void FontPanel::chooseDialogFont(const QFont &font)
{
    // The effects boxes change only what they show.
    m_underlineChange = font.underline() != m_shownUnderline ? std::optional(font.underline())
                                                             : std::nullopt;
    m_strikeOutChange = font.strikeOut() != m_shownStrikeOut ? std::optional(font.strikeOut())
                                                             : std::nullopt;
    m_shownUnderline = font.underline();
    m_shownStrikeOut = font.strikeOut();
    choose(fontForQFont(font));
}

void FontPanel::choose(const Font &font)
{
    if (font.isNull())
        return;
    // Changes are measured against the font shown before this choice, which the choice then
    // replaces, so successive picks each record only what they changed.
    m_changes = 0;
    if (!m_shownFont) {
        // When nothing was shown, convertFont hands every target the whole choice.
        m_changes = WholeFontChange;
    } else {
        const Font &shown = *m_shownFont;
        if (familyOf(shown) != familyOf(font))
            m_changes |= FamilyChange;
        if (hasTrait(shown, FontRegistry::BoldTrait) != hasTrait(font, FontRegistry::BoldTrait))
            m_changes |= BoldChange;
        if (hasTrait(shown, FontRegistry::ItalicTrait) !=
            hasTrait(font, FontRegistry::ItalicTrait))
            m_changes |= ItalicChange;
        if (shown.pointSize() != font.pointSize())
            m_changes |= SizeChange;
    }
    m_chosenFont = font;
    m_shownFont = font;
    const Entry *entry = entryFor(currentWindow());
    if (!entry)
        return;
    // The target may replace itself while it runs.
    const Target target = entry->target;
    // Keeps selection updates the target sends while applying the font from resetting the panel;
    // see showSelectionOf.
    m_delivering = true;
    target(*this);
    m_delivering = false;
}

// --- ColorPanel ---

ColorPanel::ColorPanel(QObject *parent) : QObject(parent), m_windows(new PanelWindows(this)) {}

ColorPanel::~ColorPanel()
{
    delete m_dialog;
}

ColorPanel &ColorPanel::shared()
{
    static QPointer<ColorPanel> panel;
    if (!panel) {
        panel = new ColorPanel(qApp);
        goesWithApplication(panel);
    }
    return *panel;
}

QColorDialog *ColorPanel::dialog()
{
    if (!m_dialog) {
        m_dialog = new QColorDialog;
        m_dialog->setObjectName(QStringLiteral("colorPanel"));
        // Colours carry opacity everywhere in this program.
        m_dialog->setOptions(QColorDialog::NoButtons | QColorDialog::ShowAlphaChannel);
        m_dialog->setWindowTitle(tr("Colors"));
        ownByProgram(m_dialog);
        // The colour it shows picked again is chosen again: the next
        // selection takes it too.
        whenColorChosen(m_dialog, this,
                        [this](const QColor &color) { chooseColor(Color::fromQColor(color)); });
    }
    return m_dialog;
}

const ColorPanel::Entry *ColorPanel::entryFor(const QWidget *window) const
{
    if (!window)
        return nullptr;
    for (const Entry &entry : m_targets)
        if (entry.window == window)
            return &entry;
    return nullptr;
}

void ColorPanel::setTarget(QWidget *window, Target target, bool servesFront)
{
    if (!window)
        return;
    // Entries of destroyed windows go too; a null target just unregisters the window.
    std::erase_if(m_targets, [window](const Entry &e) { return !e.window || e.window == window; });
    m_windows->remove(window);
    if (target) {
        m_targets.push_back({window, std::move(target)});
        m_windows->add(window, servesFront);
    }
}

void ColorPanel::orderFront(QWidget *window, Target target)
{
    // Registering first lets setFront below accept the window.
    if (target)
        setTarget(window, std::move(target));
    m_windows->setFront(window);
    QColorDialog *panel = dialog();
    panel->show();
    panel->raise();
}

void ColorPanel::chooseColor(const Color &color)
{
    // With no current window, or none registered, the colour goes nowhere.
    const Entry *entry = entryFor(currentWindow());
    if (!entry)
        return;
    // The target may replace itself while it runs.
    const Target target = entry->target;
    target(color);
}

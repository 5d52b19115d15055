#pragma once

#include "support/Color.h"
#include "support/Font.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QColorDialog;
class QFontDialog;

// Which window a shared panel's choices go to, decided when the user makes
// one: the front window (the last window with a target that came forward or
// that the panel was opened for), unless the text the user last chose to
// type in lies in a window that serves the front one (the notes of the
// outline window): then that window. Coming forward is not choosing text,
// so a press on the front window's toolbar leaves a note being written the
// target.
class PanelWindows : public QObject
{
public:
    explicit PanelWindows(QObject *parent);
    void add(QWidget *window, bool servesFront);
    void remove(const QWidget *window);
    bool contains(const QWidget *window) const;
    void setFront(QWidget *window);
    // The text chosen in `window` no longer counts: it shows another's now.
    void forgetTyping(const QWidget *window);
    QWidget *current() const;

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void typedIn(QWidget *widget);
    bool servesFront(const QWidget *window) const;

    struct Entry
    {
        QPointer<QWidget> window;
        bool servesFront = false;
    };
    std::vector<Entry> m_windows;
    QPointer<QWidget> m_front;
    QPointer<QWidget> m_typedIn;
};

// The shared font panel: one non-modal font dialog for the whole program.
// Its choices go to the target PanelWindows picks. A target converts its
// own font with convertFont(), as a font manager's client would, and
// applies it where that window's focus is.
class FontPanel : public QObject
{
    Q_OBJECT

public:
    using Target = std::function<void(FontPanel &panel)>;
    // What a window's selection shows in the panel.
    struct Shown
    {
        Font font;
        bool multiple = false;
        bool underline = false;
        bool strikeOut = false;
    };
    using SelectionSource = std::function<std::optional<Shown>()>;

    // Made on first use, with the application object as its parent.
    static FontPanel &shared();
    ~FontPanel() override;

    // What `window` does when the user picks a font while it is the target;
    // dropped with the window. A window that `servesFront` follows the
    // front document rather than being one. A window with a `source` shows
    // its own selection in the panel whenever it becomes the target.
    void setTarget(QWidget *window, Target target, bool servesFront = false,
                   SelectionSource source = nullptr);
    void forgetTyping(const QWidget *window) { m_windows->forgetTyping(window); }
    // The window whose target hears the next change, or null.
    QWidget *currentWindow() const;
    // The selection of `window` changed: shown when it is the target.
    void selectionChanged(const QWidget *window);

    // The font the panel shows; `multiple` when the selection holds several.
    void setSelectedFont(const Font &font, bool multiple = false, bool underline = false,
                         bool strikeOut = false);
    const std::optional<Font> &selectedFont() const { return m_selectedFont; }
    bool isMultiple() const { return m_multiple; }
    // What a target's font becomes: the font itself while nothing was
    // chosen; else the font changed as the choice changed the one shown
    // (its family, bold, italic or size, each alone), or the whole choice
    // for a target without a font or when the panel showed none.
    Font convertFont(const Font &font) const;
    // Underline and strike-out as the last choice set them; nullopt when it
    // left them as shown.
    std::optional<bool> chosenUnderline() const { return m_underlineChange; }
    std::optional<bool> chosenStrikeOut() const { return m_strikeOutChange; }

    // Shows the panel for `window`, which becomes the current target.
    void orderFront(QWidget *window);
    // The panel's choice, as the dialog reports it: kept and sent on.
    void chooseFont(const Font &font);
    QFontDialog *dialog();

private:
    explicit FontPanel(QObject *parent = nullptr);
    struct Entry
    {
        QPointer<QWidget> window;
        Target target;
        SelectionSource source;
    };
    const Entry *entryFor(const QWidget *window) const;
    void chooseDialogFont(const QFont &font);
    void choose(const Font &font);
    void showSelectionOf(const QWidget *window);

    // What a choice changed of the font shown before it.
    enum Change : unsigned {
        FamilyChange = 1u << 0,
        BoldChange = 1u << 1,
        ItalicChange = 1u << 2,
        SizeChange = 1u << 3,
        WholeFontChange = 1u << 4,
    };

    std::vector<Entry> m_targets;
    PanelWindows *m_windows;
    std::optional<Font> m_selectedFont;
    std::optional<Font> m_chosenFont;
    // The font the dialog shows, which the next choice changes.
    std::optional<Font> m_shownFont;
    unsigned m_changes = 0;
    bool m_shownUnderline = false;
    bool m_shownStrikeOut = false;
    std::optional<bool> m_underlineChange;
    std::optional<bool> m_strikeOutChange;
    bool m_multiple = false;
    bool m_delivering = false;
    QPointer<QFontDialog> m_dialog;
};

// The shared colour panel: one non-modal colour dialog that shows opacity;
// its choices go where the font panel's would.
class ColorPanel : public QObject
{
    Q_OBJECT

public:
    using Target = std::function<void(const Color &color)>;

    static ColorPanel &shared();
    ~ColorPanel() override;

    // What `window` does with a chosen colour; dropped with the window.
    void setTarget(QWidget *window, Target target, bool servesFront = false);
    void forgetTyping(const QWidget *window) { m_windows->forgetTyping(window); }
    // Shows the panel for `window`, with `target` as its target when given.
    void orderFront(QWidget *window, Target target = nullptr);
    QWidget *currentWindow() const { return m_windows->current(); }
    void chooseColor(const Color &color);
    QColorDialog *dialog();

private:
    explicit ColorPanel(QObject *parent = nullptr);
    struct Entry
    {
        QPointer<QWidget> window;
        Target target;
    };
    const Entry *entryFor(const QWidget *window) const;

    std::vector<Entry> m_targets;
    PanelWindows *m_windows;
    QPointer<QColorDialog> m_dialog;
};

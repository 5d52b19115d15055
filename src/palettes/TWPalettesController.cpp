/*
 * Builds one bezel for each palette ID in the tables of the map, branch, general and add groups. A
 * palette with an advanced side also gets a linked alternate bezel. Entries are kept by ID, and
 * the IDs are kept in the order they were added. The current document is passed to every group and
 * to the style palettes, and it is dropped when that document posts its will-close notification. A
 * shape pressed in the add palettes is placed in the document's graphic view, or the application
 * beeps. The destructor takes the bezels out of their containers and frees them while the palette
 * views survive.
 */
#include "palettes/TWPalettesController.h"

#include "canvas/TWGraphicView.h"
#include "palettes/TWAddPalettes.h"
#include "palettes/TWPaletteBezel.h"
#include "palettes/TWPaletteBezelContainerView.h"
#include "palettes/TWPaletteGroup.h"
#include "palettes/TWStylePalettes.h"
#include "platform/Alerts.h"
#include "platform/Document.h"

TWPalettesController::TWPalettesController(QObject *parent)
    : QObject(parent), m_mapPalettes(std::make_unique<TWMapPalettes>()),
      m_branchPalettes(std::make_unique<TWBranchPalettes>()),
      m_generalPalettes(std::make_unique<TWGeneralPalettes>()),
      m_addPalettes(std::make_unique<TWAddPalettes>())
{
    // Tables go in this order, so m_order lists map, branch, general and then add palettes, each
    // in its table's iteration order.
    addTable(m_mapPalettes->paletteDictionary(), m_mapPalettes->alternatePalettes());
    addTable(m_branchPalettes->paletteDictionary(), m_branchPalettes->alternatePalettes());
    addTable(m_generalPalettes->paletteDictionary(), m_generalPalettes->alternatePalettes());
    addTable(m_addPalettes->paletteDictionary(), {});
    connect(m_addPalettes.get(), &TWAddPalettes::shapePressed, this, [this](const QString &type) {
        TWPaletteHost *host = document();
        TWGraphicView *view = host ? host->graphicView() : nullptr;
        // Beeps when there is no document, no graphic view, or the view declines the shape.
        if (!view || !view->placePaletteShape(type))
            Alerts::current().beep();
    });
    // The style palettes are made after the tables and are not added to the dictionary here.
    m_stylePalettes = std::make_unique<TWStylePalettes>(this);
    m_closeObserver = NotificationCenter::defaultCenter().observe(
        Document::WillCloseNotification, nullptr, [this](const Notification &n) {
            // Only the close of the document now shown drops it; other documents closing are
            // ignored.
            if (m_document && n.sender.identity() == m_document.identity())
                documentWillClose();
        });
}

TWPalettesController::~TWPalettesController()
{
    // The bezels go before the groups that own the palette views inside them.
    for (Entry &entry : m_paletteDictionary) {
        for (TWPaletteBezel *bezel : {entry.bezel.data(), entry.alternateBezel.data()}) {
            if (!bezel)
                continue;
            if (TWPaletteBezelContainerView *container = bezel->bezelContainer())
                container->removeBezel(bezel);
            // Unparenting the view keeps it out of the bezel's deletion, which would take its Qt
            // children with it.
            if (QWidget *palette = bezel->palette())
                palette->setParent(nullptr);
            delete bezel;
        }
    }
}

void TWPalettesController::addTable(const TWPaletteTable &table,
                                    const QHash<QString, QWidget *> &alternates)
{
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        Entry entry;
        entry.palette = it.value();
        entry.bezel = makeBezel(it.key(), it.value().palette, it.value());
        TWPaletteBezel *main = entry.bezel;
        // Calls collapse or expand to match the state the new bezel reports, so its layout is
        // settled in that state.
        if (main->isCollapsed())
            main->collapse();
        else
            main->expand();
        // An ID that repeats across tables replaces the earlier entry, but its ID is appended to
        // m_order again.
        m_paletteDictionary.insert(it.key(), entry);
        m_order.append(it.key());
        if (QWidget *alternate = alternates.value(it.key()))
            setAlternatePalette(it.key(), alternate);
    }
}

bool TWPalettesController::setAlternatePalette(const QString &paletteID, QWidget *alternate)
{
    const auto it = m_paletteDictionary.find(paletteID);
    // Refuses an unknown ID, a null view, an entry that already has an alternate, or one with no
    // main bezel, and returns false without changing anything.
    if (it == m_paletteDictionary.end() || !alternate || it->alternateBezel || !it->bezel)
        return false;
    TWPaletteBezel *main = it->bezel;
    TWPaletteBezel *second = makeBezel(paletteID, alternate, it->palette);
    // The state is read before linking and expanding, and it is re-applied through the main bezel
    // afterwards.
    const bool collapsed = main->isCollapsed();
    second->setMainBezel(main);
    main->setAlternateBezel(second);
    second->expand();
    // Both sides share one collapsed state.
    if (collapsed)
        main->collapse();
    it->alternateBezel = second;
    return true;
}

TWPaletteBezel *TWPalettesController::makeBezel(const QString &id, QWidget *palette,
                                                const TWPaletteEntry &entry)
{
    auto *bezel = new TWPaletteBezel(QRect(0, 0, 100, 100), id);
    bezel->setPalette(palette);
    // Runs after setPalette so the minimum height counts the palette. The width is BezelWidth, and
    // the starting rect is replaced here.
    bezel->resize(BezelWidth, int(bezel->minimumSize().height));
    bezel->setTitle(entry.title);
    bezel->setBackgroundColor(entry.backgroundColor);
    bezel->setBorderColor(entry.borderColor);
    // Made hidden; nothing here shows it.
    bezel->hide();
    return bezel;
}

TWPaletteHost *TWPalettesController::document() const
{
    return m_document;
}

void TWPalettesController::setDocument(TWPaletteHost *document)
{
    // The same document again changes nothing, so the groups' bindings are not remade.
    if (m_document == document)
        return;
    m_document = document;
    m_mapPalettes->setDocument(document);
    m_branchPalettes->setDocument(document);
    m_generalPalettes->setDocument(document);
    m_stylePalettes->setDocument(document);
}

void TWPalettesController::documentWillClose()
{
    // Null makes every group and the style palettes let go of the closing document.
    setDocument(nullptr);
}

const TWPalettesController::Entry *TWPalettesController::entry(const QString &paletteID) const
{
    const auto it = m_paletteDictionary.constFind(paletteID);
    return it == m_paletteDictionary.cend() ? nullptr : &it.value();
}

TWPaletteBezel *TWPalettesController::bezel(const QString &paletteID) const
{
    const Entry *e = entry(paletteID);
    return e ? e->bezel.data() : nullptr;
}

TWPaletteBezel *TWPalettesController::alternateBezel(const QString &paletteID) const
{
    const Entry *e = entry(paletteID);
    return e ? e->alternateBezel.data() : nullptr;
}

QWidget *TWPalettesController::paletteView(const QString &paletteID) const
{
    const Entry *e = entry(paletteID);
    return e ? e->palette.palette.data() : nullptr;
}

void TWPalettesController::paletteSizeChanged(const QString &paletteID)
{
    const Entry *e = entry(paletteID);
    if (!e)
        return;
    // Both sides get the same treatment, but a collapsed side keeps its height and its container
    // is not re-stacked for it.
    for (TWPaletteBezel *bezel : {e->bezel.data(), e->alternateBezel.data()}) {
        if (!bezel)
            continue;
        if (bezel->isCollapsed())
            continue;
        // The height is recomputed from the bezel's minimum for the palette's new size while the
        // width stays. The palette is then placed and the container re-stacks.
        bezel->resize(bezel->width(), int(bezel->minimumSize().height));
        bezel->placePalette();
        if (TWPaletteBezelContainerView *container = bezel->bezelContainer())
            container->arrange();
    }
}

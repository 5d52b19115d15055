/*
 * Holds one attached text: shared rich text, an optional category and a selected range. Each
 * setter records its inverse with an undo manager, taken from the owning branch when that branch
 * is still alive and has one, otherwise from the one stored here; each public setter then names
 * the undo action. It writes itself as a <TWAttachedText> XML element and reads one back, and when
 * reading it fills in the fields directly, so nothing is recorded for undo.
 */
#include "model/TWAttachedText.h"
#include "model/TWMapBranch.h"
#include "model/TWRecordSupport.h"
#include "platform/CFormat.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "support/TWXMLUtils.h"

#include <QDebug>
#include <cmath>
#include <limits>

TWAttachedText::TWAttachedText(const std::optional<QString> &category, UndoManager *undoManager)
    : m_category(category), m_undoManager(undoManager)
{}

// The stored manager is a QPointer, so it answers null once that manager has been deleted.
UndoManager *TWAttachedText::undoManager() const
{
    if (const std::shared_ptr<const TWMapBranch> branch = m_branch.lock())
        if (UndoManager *undo = branch->undoManager())
            return undo;
    return m_undoManager;
}

void TWAttachedText::setBranch(const TWMapBranch *branch)
{
    // The branch is not owned; a null branch clears the link. weak_from_this is empty for a branch
    // not held by a shared_ptr, and the stored manager is used then.
    m_branch = branch ? branch->weak_from_this() : std::weak_ptr<const TWMapBranch>();
}

void TWAttachedText::setText(std::shared_ptr<const AttributedString> text)
{
    // Texts compare by pointer, so an equal text in a new object still counts as a change.
    if (text == m_text)
        return;
    // Undo is recorded only when this text is held by a shared_ptr. The closure holds a strong
    // reference, keeping the text alive while the undo stack holds it, and undoing calls the
    // setter, which records the redo.
    if (auto self = weak_from_this().lock())
        UndoManager::registerUndo(undoManager(), [self, old = m_text] { self->setText(old); });
    m_text = std::move(text);
    TWRecord::postValueDidChange(this, QStringLiteral("text"));
}

void TWAttachedText::setCategory(const std::optional<QString> &category)
{
    if (category == m_category)
        return;
    if (auto self = weak_from_this().lock())
        UndoManager::registerUndo(undoManager(),
                                  [self, old = m_category] { self->setCategory(old); });
    m_category = category;
    TWRecord::postValueDidChange(this, QStringLiteral("category"));
}

void TWAttachedText::setSelectedRange(SelectedRange range)
{
    if (range == m_selectedRange)
        return;
    if (auto self = weak_from_this().lock())
        UndoManager::registerUndo(undoManager(),
                                  [self, old = m_selectedRange] { self->setSelectedRange(old); });
    m_selectedRange = range;
    TWRecord::postValueDidChange(this, QStringLiteral("selectedRange"));
}

void TWAttachedText::nameUndoAction(const char *name)
{
    // Called after the setter, so the name goes on the action that the setter just recorded.
    UndoManager::setActionName(undoManager(),
                               TWLocalizedString(StringTable::DadoZiz, QString::fromLatin1(name)));
}

void TWAttachedText::publicSetText(std::shared_ptr<const AttributedString> text)
{
    setText(std::move(text));
    nameUndoAction("Text Editing");
}

void TWAttachedText::publicSetCategory(const std::optional<QString> &category)
{
    setCategory(category);
    nameUndoAction("Set Attached Text Category");
}

void TWAttachedText::publicSetSelectedRange(SelectedRange range)
{
    setSelectedRange(range);
    nameUndoAction("Set Selected Range");
}

// For example -3 and NaN give 0, 5.9 gives 5, and 5e9, at or above 2^32, gives 4294967295.
quint32 TWAttachedText::rangeValue(double stored)
{
    // Not a number counts as nothing stored.
    if (std::isnan(stored) || stored < 0)
        return 0;
    if (stored >= 4294967296.0)
        return std::numeric_limits<quint32>::max();
    return quint32(stored);
}

void TWAttachedText::addXmlDataToNode(xmlNodePtr parent) const
{
    if (!parent)
        return;
    xmlNodePtr node = TWXMLUtils::addElementChild(parent, "TWAttachedText");
    // An empty or absent text writes no <text> element, and such a text reads back as null.
    if (m_text && m_text->length() > 0)
        m_text->addXmlDataToNode(TWXMLUtils::addElementChild(node, "text"));
    if (m_category && !m_category->isEmpty())
        TWXMLUtils::addTextChild(node, "category", *m_category);
    // The range is always written, even when both values are 0.
    xmlNodePtr range = TWXMLUtils::addElementChild(node, "selectedRange");
    TWXMLUtils::addTextChild(range, "location", CFormat::f(m_selectedRange.location));
    TWXMLUtils::addTextChild(range, "length", CFormat::f(m_selectedRange.length));
}

std::shared_ptr<TWAttachedText> TWAttachedText::initWithXMLNode(xmlNodePtr parent, xmlDocPtr doc,
                                                                UndoManager *undoManager)
{
    const TWXMLUtils::XPathReader reader(parent, doc);
    if (!reader.node("TWAttachedText"))
        return nullptr;
    // A fresh object has no other owner yet, so its fields are set directly, without undo or
    // change notices.
    auto text = std::make_shared<TWAttachedText>(std::nullopt, undoManager);
    if (xmlNodePtr textNode = reader.node("TWAttachedText/text")) {
        if (std::optional<AttributedString> string =
                AttributedString::initWithXMLNode(textNode, doc))
            text->m_text = std::make_shared<const AttributedString>(std::move(*string));
    }
    text->m_category = reader.text("TWAttachedText/category");
    // A missing location or length leaves 0.
    if (std::optional<double> location = reader.floatValue("TWAttachedText/selectedRange/location"))
        text->m_selectedRange.location = rangeValue(*location);
    if (std::optional<double> length = reader.floatValue("TWAttachedText/selectedRange/length"))
        text->m_selectedRange.length = rangeValue(*length);
    return text;
}

XMLElement TWAttachedText::freshXMLElement() const
{
    return TWRecord::elementFromNodeWriter([this](xmlNodePtr parent) { addXmlDataToNode(parent); });
}

std::shared_ptr<TWAttachedText> TWAttachedText::objectWithXMLElement(const XMLElement &element,
                                                                     UndoManager *undoManager)
{
    // A null element gives null without a warning; an element of another name is logged as well.
    if (element.isNull() || element.name() != QLatin1String("TWAttachedText")) {
        if (!element.isNull())
            qWarning().noquote() << "TWAttachedText: cannot read a" << element.name() << "element";
        return nullptr;
    }
    // Stays null when the reader never calls back or finds no <TWAttachedText> element.
    std::shared_ptr<TWAttachedText> text;
    TWRecord::readElementWithNodeReader(element, [&](xmlNodePtr parent, xmlDocPtr doc) {
        text = initWithXMLNode(parent, doc, undoManager);
    });
    return text;
}

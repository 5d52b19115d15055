/*
 * Queues connection reshapes while a batch is open, and copies, resets and stores each
 * connection's settings. Nested Batch objects share one depth counter. While it is above zero,
 * requestBoundsUpdate appends each connection once to a program-wide list instead of reshaping it.
 * The outermost Batch's destructor then reshapes the list in order, including entries added during
 * that pass. Settings change through setField, and the XML pair writes and reads the same
 * elements, with each missing or out-of-range value read back as the default that
 * applyDefaultSettings sets.
 */
#include "graphics/TWConnectionGraphic.h"
#include "model/TWMapBranch.h"
#include "platform/CFormat.h"
#include "support/TWXMLUtils.h"
#include "support/XMLStreamWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

struct PendingUpdates
{
    // Count of open Batch objects; zero means requests reshape at once.
    int depth = 0;
    // Weak pointers, so a connection destroyed before its batch closes is skipped when lock()
    // fails.
    std::vector<std::weak_ptr<TWGraphic>> order;
    // The run of the open batch, and the first place in `order` not yet
    // reshaped: a connection waiting from there on is not asked for again,
    // one before it is. Each connection keeps its own place: a layout asks
    // for every connection of the map, and nothing is looked up or removed
    // for each.
    unsigned run = 1;
    size_t started = 0;
};

PendingUpdates &pending()
{
    // One instance for every caller, so batches opened for different maps nest as one.
    static PendingUpdates updates;
    return updates;
}

} // namespace

TWConnectionGraphic::Batch::Batch()
{
    ++pending().depth;
}

TWConnectionGraphic::Batch::~Batch()
{
    PendingUpdates &p = pending();
    // Only the outermost batch reshapes; an inner one just closes.
    if (--p.depth > 0)
        return;
    // Reshaping can ask again (a moved end moves its connections): those
    // are done in the same pass.
    ++p.depth;
    // Indexed rather than iterated, because updateBounds can append to `order`; the size is read
    // again each time, so appended entries are reached in the same pass.
    for (size_t i = 0; i < p.order.size(); ++i) {
        // With 3 queued and index 0 being reshaped, started is 1. A request from the connection at
        // place 2 is dropped, since it is still waiting. A request from the one at place 0 is
        // appended at place 3.
        p.started = i + 1;
        // The cast holds because requestBoundsUpdate is the only code that appends to `order`, and
        // it appends only connections.
        if (const std::shared_ptr<TWGraphic> g = p.order[i].lock())
            static_cast<TWConnectionGraphic &>(*g).updateBounds();
    }
    // The list a big map's layout filled is not kept for the rest of the run.
    if (p.order.capacity() > 4096)
        std::vector<std::weak_ptr<TWGraphic>>().swap(p.order);
    else
        p.order.clear();
    // New places start from 0 again, matching the emptied list.
    p.started = 0;
    // Advancing the run makes every place stored by a connection stale, so each connection can be
    // queued again in the next batch.
    if (++p.run == 0) // a new connection's run
        p.run = 1;
    // Undoes the raise made before the pass, which kept requests during it queued rather than
    // reshaped at once.
    --p.depth;
}

// Slides with the tree when the fit only repeats the slide, so the move is kept and recorded as a
// slide; otherwise the fitted bounds are set.
void TWConnectionGraphic::setBoundsFittedAfterSlideBy(Rect fitted, float dx, float dy)
{
    // Far from the origin, a fit to moved ends and the old bounds moved
    // part in the last bits of a float: the same place.
    const Rect slid = bounds().offsetBy(dx, dy);
    // At least 1, so near the origin the tolerance is a fixed 8 epsilon.
    const float scale = std::max({1.0f, std::abs(slid.minX()), std::abs(slid.maxX()),
                                  std::abs(slid.minY()), std::abs(slid.maxY())});
    // Near x = 10000, the tolerance is about 8 × 1.19e-7 × 10000 ≈ 0.0095.
    const float tolerance = 8 * std::numeric_limits<float>::epsilon() * scale;
    const auto near = [tolerance](float a, float b) { return std::abs(a - b) <= tolerance; };
    if (near(fitted.minX(), slid.minX()) && near(fitted.maxX(), slid.maxX()) &&
        near(fitted.minY(), slid.minY()) && near(fitted.maxY(), slid.maxY()))
        slideWithTreeBy(dx, dy);
    else
        setBounds(fitted);
}

void TWConnectionGraphic::requestBoundsUpdate()
{
    PendingUpdates &p = pending();
    // A connection whose child's shape is a TWFlexiBranch is reshaped at once, even inside a
    // batch.
    auto curved = [this] {
        const TWMapBranch *child = branch();
        return child && child->mainGraphic() &&
               child->mainGraphic()->className() == QLatin1String("TWFlexiBranch");
    };
    if (p.depth == 0 || curved()) {
        updateBounds();
        return;
    }
    // Already queued in this run and not yet reached by the closing pass.
    if (m_batchPlace.run == p.run && m_batchPlace.place >= p.started)
        return; // still to be reshaped
    m_batchPlace.run = p.run;
    // The index it is about to take in `order`.
    m_batchPlace.place = p.order.size();
    p.order.push_back(weak_from_this());
}

// These starting values are the same ones applyDefaultSettings sets and readKindXmlData falls back
// to.
void TWConnectionGraphic::init()
{
    TWGraphic::init();
    m_connectionToParentSide = 1;
    m_connectionFromParentSide = 0;
    m_parentConnectionLineStyle = 0;
}

void TWConnectionGraphic::setConnectionToParentSide(int side)
{
    setField(m_connectionToParentSide, side, &TWConnectionGraphic::setConnectionToParentSide);
}
void TWConnectionGraphic::setConnectionFromParentSide(int side)
{
    setField(m_connectionFromParentSide, side, &TWConnectionGraphic::setConnectionFromParentSide);
}
void TWConnectionGraphic::setParentConnectionLineStyle(int style)
{
    setField(m_parentConnectionLineStyle, style,
             &TWConnectionGraphic::setParentConnectionLineStyle);
}
void TWConnectionGraphic::setEndAtParent(int end)
{
    setField(m_endAtParent, end, &TWConnectionGraphic::setEndAtParent);
}
void TWConnectionGraphic::setEndAtChild(int end)
{
    setField(m_endAtChild, end, &TWConnectionGraphic::setEndAtChild);
}
void TWConnectionGraphic::setParentArrowLength(float length)
{
    setField(m_parentArrowLength, length, &TWConnectionGraphic::setParentArrowLength);
}
void TWConnectionGraphic::setParentArrowWidth(float width)
{
    setField(m_parentArrowWidth, width, &TWConnectionGraphic::setParentArrowWidth);
}
void TWConnectionGraphic::setChildArrowLength(float length)
{
    setField(m_childArrowLength, length, &TWConnectionGraphic::setChildArrowLength);
}
void TWConnectionGraphic::setChildArrowWidth(float width)
{
    setField(m_childArrowWidth, width, &TWConnectionGraphic::setChildArrowWidth);
}
void TWConnectionGraphic::setParentFilled(bool filled)
{
    setField(m_parentFilled, filled, &TWConnectionGraphic::setParentFilled);
}
void TWConnectionGraphic::setChildFilled(bool filled)
{
    setField(m_childFilled, filled, &TWConnectionGraphic::setChildFilled);
}
void TWConnectionGraphic::setLabel(const std::optional<AttributedString> &label)
{
    setField(m_label, label, &TWConnectionGraphic::setLabel);
}
void TWConnectionGraphic::setLabelDirection(int direction)
{
    setField(m_labelDirection, direction, &TWConnectionGraphic::setLabelDirection);
}
void TWConnectionGraphic::setLabelAngle(float angle)
{
    setField(m_labelAngle, angle, &TWConnectionGraphic::setLabelAngle);
}
void TWConnectionGraphic::setLabelOffset(Point offset)
{
    setField(m_labelOffset, offset, &TWConnectionGraphic::setLabelOffset);
}

// Goes through the setters, each via setField, whereas readKindXmlData assigns the fields
// directly.
void TWConnectionGraphic::applyDefaultSettings()
{
    setConnectionToParentSide(1);
    setConnectionFromParentSide(0);
    setParentConnectionLineStyle(0);
    setEndAtParent(0);
    setEndAtChild(0);
    setParentArrowLength(DefaultArrowLength);
    setParentArrowWidth(DefaultArrowWidth);
    setChildArrowLength(DefaultArrowLength);
    setChildArrowWidth(DefaultArrowWidth);
    setParentFilled(true);
    setChildFilled(true);
    setLabel(std::nullopt);
    setLabelDirection(0);
    setLabelAngle(0);
    setLabelOffset(Point());
}

// Takes every setting of `other`, the label included, one setter at a time.
void TWConnectionGraphic::copySettingsFrom(const TWConnectionGraphic &other)
{
    setConnectionToParentSide(other.m_connectionToParentSide);
    setConnectionFromParentSide(other.m_connectionFromParentSide);
    setParentConnectionLineStyle(other.m_parentConnectionLineStyle);
    setEndAtParent(other.m_endAtParent);
    setEndAtChild(other.m_endAtChild);
    setParentArrowLength(other.m_parentArrowLength);
    setParentArrowWidth(other.m_parentArrowWidth);
    setChildArrowLength(other.m_childArrowLength);
    setChildArrowWidth(other.m_childArrowWidth);
    setParentFilled(other.m_parentFilled);
    setChildFilled(other.m_childFilled);
    setLabel(other.m_label);
    setLabelDirection(other.m_labelDirection);
    setLabelAngle(other.m_labelAngle);
    setLabelOffset(other.m_labelOffset);
}

// --- XML ---

void TWConnectionGraphic::addKindXmlData(XMLOut &out, bool)
{
    out.integerElement("connectionToParentSide", m_connectionToParentSide);
    out.integerElement("connectionFromParentSide", m_connectionFromParentSide);
    out.integerElement("parentConnectionLineStyle", m_parentConnectionLineStyle);
    out.integerElement("endAtParent", m_endAtParent);
    out.integerElement("endAtChild", m_endAtChild);
    out.realElement("parentArrowLength", m_parentArrowLength);
    out.realElement("parentArrowWidth", m_parentArrowWidth);
    out.realElement("childArrowLength", m_childArrowLength);
    out.realElement("childArrowWidth", m_childArrowWidth);
    out.boolElement("parentFilled", m_parentFilled);
    out.boolElement("childFilled", m_childFilled);
    // An empty label is left out; the reader treats a missing label as none, so an empty label and
    // no label read back the same.
    if (m_label && m_label->length() > 0) {
        out.startElement("label");
        m_label->writeXml(out);
        out.endElement();
    }
    out.integerElement("labelDirection", m_labelDirection);
    out.realElement("labelAngle", m_labelAngle);
    // Nested as x and y, which the reader finds at labelOffset/x and labelOffset/y.
    out.startElement("labelOffset");
    out.realElement("x", m_labelOffset.x);
    out.realElement("y", m_labelOffset.y);
    out.endElement();
}

bool TWConnectionGraphic::readKindXmlData(const TWXMLUtils::XPathReader &r, xmlNodePtr, xmlDocPtr)
{
    // A missing or unreadable integer falls back to its default.
    m_connectionToParentSide = r.intValue("connectionToParentSide").value_or(1);
    m_connectionFromParentSide = r.intValue("connectionFromParentSide").value_or(0);
    m_parentConnectionLineStyle = r.intValue("parentConnectionLineStyle").value_or(0);
    m_endAtParent = r.intValue("endAtParent").value_or(0);
    m_endAtChild = r.intValue("endAtChild").value_or(0);
    auto real = [&r](const char *path, float fallback) {
        // correctedReal gives the fallback for an absent, non-finite or out-of-range value.
        return correctedReal(r.floatValue(path), fallback);
    };
    m_parentArrowLength = real("parentArrowLength", DefaultArrowLength);
    m_parentArrowWidth = real("parentArrowWidth", DefaultArrowWidth);
    m_childArrowLength = real("childArrowLength", DefaultArrowLength);
    m_childArrowWidth = real("childArrowWidth", DefaultArrowWidth);
    m_parentFilled = r.boolValue("parentFilled").value_or(true);
    m_childFilled = r.boolValue("childFilled").value_or(true);
    // Cleared first, so a label set before the read does not survive when the XML has none or an
    // empty one.
    m_label.reset();
    if (xmlNodePtr label = r.node("label")) {
        std::optional<AttributedString> text = AttributedString::initWithXMLNode(label, label->doc);
        if (text && text->length() > 0)
            m_label = std::move(text);
    }
    m_labelDirection = r.intValue("labelDirection").value_or(0);
    m_labelAngle = real("labelAngle", 0);
    m_labelOffset = Point(real("labelOffset/x", 0), real("labelOffset/y", 0));
    // Returns true whatever was missing, since every value has a fallback.
    return true;
}

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

class TWGraphic;
class TWMap;
class TWMapBranch;

// Branches and attached graphics as clipboard XML: an "XMLObj" document
// holding one "TWMapBranch" or "TWGraphic" element, pictures embedded as
// Base64. Pasted text may come from any program, so it is checked before
// anything in the map changes.
namespace TWClipboardXML {

// Pasted XML longer than this (UTF-8 bytes) is refused with an alert. A
// branch is read as a stream, so this bounds only the text a paste is
// handed, well above what a copy of a large map writes.
constexpr qsizetype maximumPastedBytes = qsizetype(1) << 30;

// "1.0", UTF-8, pretty-printed, the branch with its subtree; empty when the
// tree is nested deeper than a paste could read.
QByteArray xmlCopyData(TWMapBranch &branch);
// A text area travels without embedded data, any other graphic with it.
QByteArray xmlCopyData(TWGraphic &graphic);
QString xmlCopy(TWMapBranch &branch);
QString xmlCopy(TWGraphic &graphic);

// Whether a graphic of the class may be copied and pasted as an attached
// graphic: not a link line, a connection, a boundary proxy or a plain base.
bool isAttachableGraphicClass(const QString &className);

// A copy of the graphic behind the attached graphics of every selected
// branch; the selection is cleared. False (a beep, nothing changed) for XML
// that is refused.
bool pasteGraphicFromXml(TWMap &map, const QByteArray &utf8);
bool pasteGraphicFromXml(TWMap &map, const QString &xml);
// The branch becomes the last child of the one selected branch (the root
// when nothing is selected), with fresh numbers and connections, placed
// beside its parent; its label is selected. Null (a beep, nothing changed
// but the root's selection) when refused.
std::shared_ptr<TWMapBranch> pasteBranchFromXml(TWMap &map, const QByteArray &utf8);
std::shared_ptr<TWMapBranch> pasteBranchFromXml(TWMap &map, const QString &xml);
// Copies of branches of this program, copied as Copy would copy them but
// taken without the checks text from elsewhere needs, each the last child of
// the one selected branch (the root when nothing is selected), standing in
// the order given; the last one's label is selected. Those refused are left
// out.
QList<std::shared_ptr<TWMapBranch>> pasteBranchCopies(TWMap &map,
                                                      const QList<std::shared_ptr<TWMapBranch>> &branches);

} // namespace TWClipboardXML

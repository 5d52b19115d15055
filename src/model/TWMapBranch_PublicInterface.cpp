// The user's operations on one branch: its type, picture, sound, label
// width and position, hyperlinks, check box, tracked changes and children.
// Attached graphics, adornments and the boundary are in the files beside.

#include "graphics/TWGraphic.h"
#include "graphics/TWImage.h"
#include "model/TWHyperlink.h"
#include "model/TWBranchConnectionsKept.h"
#include "model/TWMap.h"
#include "model/TWMapBranch_Private.h"
#include "model/TWMapBranch_PublicInterfaceSupport.h"
#include "model/TWMapLayoutServices.h"
#include "model/TWMapsDoc.h"
#include "model/TWTrackedChange.h"
#include "platform/Alerts.h"
#include "support/BoundedFile.h"
#include "support/Image.h"

#include <QAction>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

// Accepts only 0 <= index < count; anything else logs a warning naming the operation, beeps and
// returns false. Inserting callers pass count + 1 so that appending is allowed: with two
// hyperlinks, an insert takes 0 to 2 and a removal takes 0 or 1.
bool TWBranchOperations::checkIndex(int index, qsizetype count, const char *operation)
{
    if (index >= 0 && index < count)
        return true;
    qWarning().noquote() << QStringLiteral("%1: index %2 out of range (count %3)")
                                .arg(QString::fromLatin1(operation))
                                .arg(index)
                                .arg(count);
    Alerts::current().beep();
    return false;
}

// Keeps only letters, digits, '-' and '_', so "../png" becomes "png". A type made only of other
// characters gives an empty extension, and the path built from it then ends in a dot.
QString TWBranchOperations::safeExtension(const QString &type)
{
    // The extension becomes part of a package path: nothing that could
    // climb out of its folder.
    QString result;
    for (const QChar c : type) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            result.append(c);
    }
    return result;
}

// --- type ---

void TWMapBranch::publicChangeToBranchType(int type)
{
    // Asking for the type the branch already has does nothing: no undo name is set and no
    // notification is posted.
    if (type == branchType())
        return;
    changeToBranchType(type);
    nameUndoAction("Change branch type");
    postBranch(BranchTypeChangedNotification);
}

void TWMapBranch::publicChangeToBranchTypeFromMenuItem(const QObject *menuItem)
{
    // The menu item carries the type in its data. A sender that is not a QAction is ignored, and
    // data that is not an integer reads as 0 through toInt.
    const auto *item = qobject_cast<const QAction *>(menuItem);
    if (!item)
        return;
    publicChangeToBranchType(item->data().toInt());
}

// --- picture inside the shape ---

void TWMapBranch::publicSetEnclosedImageFromData(const QByteArray &data, const QString &type,
                                                 Size size)
{
    // The picture's bounds are worked out from the main graphic's bounds, so a branch without a
    // main graphic is left untouched.
    if (!m_mainGraphic)
        return;
    const TWBranchConnectionsKept connections(*this);
    // An empty Size means the picture is being removed. Only a real picture moves the label clear
    // beforehand and makes room for the branch afterwards.
    if (size != Size())
        moveLabelClearOfNewPicture();
    // A non-const copy is handed to the layout service, and whatever it holds after that call is
    // written back to the main graphic below.
    Rect shape = m_mainGraphic->bounds();
    const Rect pictureBounds =
        layoutServices().enclosedImageBoundsForNewImageOfSize(*this, size, shape);
    if (size == Size()) {
        setEnclosedImage(nullptr);
    } else {
        auto picture = TWGraphic::make<TWImage>(pictureBounds);
        // For example, graphic number 12 with type "png" gives "Images/Graphic12.png". The bytes
        // are cached under that path only when the branch's map has a document.
        const QString path = QStringLiteral("Images/Graphic%1.%2")
                                 .arg(QString::number(picture->graphicNumber()),
                                      TWBranchOperations::safeExtension(type));
        if (TWMapsDoc *document = map() ? map()->document() : nullptr)
            document->setObjectInCachedData(data, path);
        picture->setImageFilename(path);
        setEnclosedImage(picture);
        picture->setBranch(this);
    }
    m_mainGraphic->setBounds(shape);
    if (size != Size())
        layoutServices().makeRoomForBranch(*this);
    nameUndoAction("Set branch image");
    postBranch(BranchImageChangedNotification);
}

void TWMapBranch::publicSetEnclosedImageFromFilename(const QString &path)
{
    // When setting the picture from the file fails, no room is made, no undo name is set and no
    // notification is posted.
    if (!setEnclosedImageFromFilename(path))
        return;
    layoutServices().makeRoomForBranch(*this);
    nameUndoAction("Set branch image");
    postBranch(BranchImageChangedNotification);
}

void TWMapBranch::publicSetEnclosedImageFromImage(const Image *image)
{
    const TWBranchConnectionsKept connections(*this);
    setEnclosedImageFromImage(image);
    // A null image makes no room, but the undo name and the notification are still set.
    if (image)
        layoutServices().makeRoomForBranch(*this);
    nameUndoAction("Set branch image");
    postBranch(BranchImageChangedNotification);
}

void TWMapBranch::publicSetEnclosedImageLayoutMode(int mode)
{
    // An unchanged mode does nothing.
    if (mode == enclosedImageLayoutMode())
        return;
    setEnclosedImageLayoutMode(mode);
    nameUndoAction("Change branch image layout");
    postBranch(BranchImageLayoutChangedNotification);
}

// --- sound ---

void TWMapBranch::publicSetSoundFilename(const QString &path, int method)
{
    TWMapsDoc *document = map() ? map()->document() : nullptr;
    QString name = path;
    QByteArray data;
    if (method == 0) {
        name = QStringLiteral("Sounds/Branch%1/%2")
                   .arg(QString::number(m_branchNumber), QFileInfo(path).fileName());
        // Read before anything changes: a sound that cannot be read must not
        // cost the branch the one it has.
        data = BoundedFile::read(path, BoundedFile::MaximumMediaFileSize).value_or(QByteArray());
        // Both an empty read and a path without a file name stop here, before the old sound or the
        // reference method is changed.
        if (data.isEmpty() || QFileInfo(path).fileName().isEmpty()) {
            qWarning().noquote() << QStringLiteral("Couldn't read sound file: %1").arg(path);
            Alerts::current().beep();
            return;
        }
    }
    const std::optional<QString> oldName = soundFileName();
    // Only an embedded old sound has cache data to drop. A linked one is simply replaced by the
    // new name.
    if (soundFileReferenceMethod() == 0 && oldName && document)
        document->removeObjectForKeyInCachedData(*oldName);
    setSoundFileReferenceMethod(method);
    if (method == 0 && document)
        document->setObjectInCachedData(data, name);
    setSoundFileName(name);
    nameUndoAction("Set sound file");
    postBranch(BranchSoundFileChangedNotification);
}

// --- label ---

void TWMapBranch::publicContstrainToWidth(float width, bool turnOn)
{
    // Returns early only when both the width and the on/off state are unchanged. If just the width
    // changes while the constraint stays on, the flag is kept and the text is resized to the new
    // width.
    const float current = ownTextMaxWidth();
    const bool set = textMaxWidthSet();
    if (current == width && set == turnOn)
        return;
    const TWBranchConnectionsKept connections(*this);
    // Switching the constraint off clears the flag before the width is written. Switching it on
    // sets the flag after the width is written, and then resizes the text area to that width.
    if (set && !turnOn)
        setTextMaxWidthSet(false);
    if (current != width)
        setTextMaxWidth(width);
    if (turnOn != textMaxWidthSet())
        setTextMaxWidthSet(turnOn);
    if (turnOn)
        resizeForTextAreaConstrainedToWidth(width);
    nameUndoAction("Set Width Constraint");
    postBranch(ConstrainTextWidthNotification);
}

void TWMapBranch::publicSetTextRelativePosition(int position)
{
    if (position == m_textRelativePosition)
        return;
    setTextRelativePosition(position);
    // The shape's bounds are passed as both the old and the new bounds, so the picture is placed
    // again against the same shape under the new text position. No notification is posted here.
    if (m_mainGraphic) {
        const Rect shape = m_mainGraphic->bounds();
        updateEnclosedImageBoundsForMainGraphicBoundsChangeFrom(shape, shape);
    }
    nameUndoAction("Set branch text position");
}

// --- hyperlinks ---

void TWMapBranch::publicAddHyperlinkWithLinkType(int linkType, const std::optional<QString> &url,
                                                 const std::optional<QString> &arg1,
                                                 const std::optional<QString> &arg2,
                                                 const std::optional<Color> &color,
                                                 const std::optional<Image> &uncolorizedImage,
                                                 const std::optional<Image> &overlayImage,
                                                 int index)
{
    // The link keeps no picture: the type's icon stands in for a missing
    // one, and a link added that way keeps its colour.
    (void)uncolorizedImage;
    (void)overlayImage;
    // The colour is passed on as given, and both images are dropped before the link is made.
    publicInsertHyperlink(std::make_shared<TWHyperlink>(linkType, url, arg1, arg2, color), index);
}

void TWMapBranch::publicInsertHyperlink(const std::shared_ptr<TWHyperlink> &link, int index)
{
    // A null link, or an index outside 0 to count, is rejected. An index equal to the count
    // appends.
    if (!link || !TWBranchOperations::checkIndex(index, countOfHyperlinks() + 1, "Add Hyperlink"))
        return;
    insertObjectInHyperlinksAtIndex(link, index);
    nameUndoAction("Add Hyperlink");
    postBranch(AddHyperlinkNotification);
}

void TWMapBranch::publicRemoveHyperlinkAtIndex(int index)
{
    // Only existing positions, 0 to count - 1, can be removed.
    if (!TWBranchOperations::checkIndex(index, countOfHyperlinks(), "Remove Hyperlink"))
        return;
    removeObjectFromHyperlinksAtIndex(index);
    nameUndoAction("Remove Hyperlink");
    postBranch(RemoveHyperlinkNotification);
}

void TWMapBranch::publicUpdateHyperlinkAtIndex(
    int index, int linkType, const std::optional<QString> &url, const std::optional<QString> &arg1,
    const std::optional<QString> &arg2, const std::optional<Color> &color,
    const std::optional<Image> &uncolorizedImage, const std::optional<Image> &overlayImage)
{
    if (!TWBranchOperations::checkIndex(index, countOfHyperlinks(), "Update Hyperlink"))
        return;
    (void)overlayImage;
    // Without both a colour and its own picture the link is shown in the
    // type's plain icon, so it keeps no colour.
    const std::optional<Color> kept = color && uncolorizedImage ? color : std::nullopt;
    replaceObjectInHyperlinksAtIndex(
        index, std::make_shared<TWHyperlink>(linkType, url, arg1, arg2, kept));
    nameUndoAction("Update Hyperlink");
    postBranch(UpdateHyperlinkNotification);
}

// --- check box ---

void TWMapBranch::publicSetShowCheckbox(bool show)
{
    // An unchanged setting does nothing. The undo name follows the direction of the change.
    if (show == showCheckBox())
        return;
    setShowCheckBox(show);
    nameUndoAction(show ? "Add checkbox" : "Remove checkbox");
}

void TWMapBranch::publicSetCheckBoxState(int state)
{
    if (state == checkBoxState())
        return;
    setCheckBoxState(state);
    nameUndoAction("Set checkbox state");
}

// --- tracked changes ---

void TWMapBranch::publicAddToTrackedChanges(const std::shared_ptr<TWTrackedChange> &change,
                                            int index)
{
    // Checked the same way as hyperlink insertion: the change must not be null, and the index may
    // run from 0 up to the count, so it can append.
    if (!change ||
        !TWBranchOperations::checkIndex(index, countOfTrackedChanges() + 1, "Add tracked change"))
        return;
    insertObjectInTrackedChangesAtIndex(change, index);
    nameUndoAction("Add tracked change");
}

void TWMapBranch::publicRemoveFromTrackedChangesAtIndex(int index)
{
    if (!TWBranchOperations::checkIndex(index, countOfTrackedChanges(), "Remove tracked change"))
        return;
    removeObjectFromTrackedChangesAtIndex(index);
    nameUndoAction("Remove tracked change");
}

// --- children ---

void TWMapBranch::publicToggleHideChildren()
{
    // A branch with no children neither toggles nor names an undo step, so the hidden flag cannot
    // change while there is nothing to hide.
    if (m_children.isEmpty())
        return;
    setChildrenHidden(!childrenHidden());
    nameUndoAction("Show/Hide Children");
    postBranch(HideChildrenNotification);
}

// A topic's attachments: icons as pictures in the shape, its hyperlink, its
// task with resources, and its comments as tracked changes.
#include "MindManagerImpExp/mmImpExpController_Private.h"

#include "MindManagerImpExp/mmAdornments.h"
#include "graphics/TWEnclosedGraphic.h"
#include "graphics/TWImage.h"
#include "graphics/TWTextArea.h"
#include "model/TWBranchRefitHold.h"
#include "model/TWHyperlink.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "model/TWResource.h"
#include "model/TWTrackedChange.h"
#include "platform/UndoManager.h"
#include "support/TimeZone.h"

#include <QRegularExpression>
#include <QStringTokenizer>

namespace mmImport {

namespace {

// Its look is set before it joins the branch: a graphic of no branch has
// no undo steps to record.
std::shared_ptr<TWImage> iconGraphic(TWMapBranch &branch, const QString &imageFilename)
{
    // Every icon graphic is 16 by 16 at the origin. Stroke, fill and shadow are each switched off
    // while also marked as inherited. The image file is the package path the caller chose.
    auto graphic = TWGraphic::make<TWImage>(Rect(0, 0, 16, 16));
    graphic->setDrawsStroke(false);
    graphic->setStrokeWidth(0);
    graphic->setStrokeStyle(8);
    graphic->setStrokeColor(std::nullopt);
    graphic->setDrawsFill(false);
    graphic->setFillColor(std::nullopt);
    graphic->setInheritsShadow(true);
    graphic->setDrawsShadow(false);
    graphic->setInheritsFill(true);
    graphic->setInheritsStroke(true);
    graphic->setCornerMode(0);
    graphic->setCornerAmount(10.0f);
    graphic->setImageFilename(imageFilename);
    graphic->setBranch(&branch);
    return graphic;
}

// Replaces every occurrence of each escape sequence in mmTables::kMailEscapes with its character.
// It works row by row in table order, so text produced by one row can still be matched by a later
// row.
QString decodeMailPart(QString part)
{
    for (const auto &[sequence, character] : mmTables::kMailEscapes)
        part.replace(QLatin1String(sequence), QString(QLatin1Char(character)));
    return part;
}

} // namespace

// Appends one enclosed graphic to the branch for each usable entry of the topic's iconsGroup/icons
// list. An entry with an iconType takes a stock picture, and an entry with only an iconSignature
// takes the first matching custom picture from pictures. An entry with neither, or whose picture
// can't be found, is skipped.
void convertIcons(const apTopic &topic, const TopicPictures &pictures, TWMapBranch &branch,
                  ImportContext &ctx)
{
    const MMObjectPtr group = topic.child("iconsGroup");
    const MMObjectPtr icons = group ? group->child("icons") : nullptr;
    if (!icons)
        return;
    // position counts every entry, skipped ones included, while customCount counts only custom
    // icons that found a picture. Both feed the package paths built below.
    int position = 0;
    int customCount = 0;
    for (const MMObjectPtr &icon : icons->children("icons")) {
        const int index = position++;
        if (const std::optional<QString> type = icon->string("iconType")) {
            // ctx.stockIcons caches each type's outcome, failures included as an empty optional. A
            // type's path and picture data are therefore looked up at most once per context,
            // however many topics use it.
            auto found = ctx.stockIcons.constFind(*type);
            if (found == ctx.stockIcons.constEnd()) {
                // Unknown urns are skipped like a missing picture.
                const std::optional<QString> path = mmTables::stockIconPath(type);
                const std::optional<QByteArray> bytes =
                    path ? mmAdornments::pictureData(*path) : std::nullopt;
                found = ctx.stockIcons.insert(
                    *type, bytes ? std::optional(ImportContext::StockIcon{
                                       *bytes, QStringLiteral("Images/Adornments") + *path,
                                       QLatin1String(mmAdornments::Folder) + *path})
                                 : std::nullopt);
            }
            // An empty cache entry means the type has no picture, so this icon and every later
            // icon of that type is skipped.
            if (!*found)
                continue;
            const ImportContext::StockIcon &stock = **found;
            // Without a document the picture bytes aren't cached, yet the graphic is still added
            // and refers to the package path.
            if (ctx.document)
                ctx.document->setObjectInCachedData(stock.picture, stock.packagePath);
            auto graphic = iconGraphic(branch, stock.packagePath);
            // Inserting at the current count appends, so the icons keep the order they have in the
            // topic.
            branch.insertObjectInOtherEnclosedGraphicsAtIndex(
                std::make_shared<TWEnclosedGraphic>(*type, stock.adornmentPath, graphic),
                branch.countOfOtherEnclosedGraphics());
            continue;
        }
        const std::optional<QString> signature = icon->string("iconSignature");
        if (!signature)
            continue;
        std::optional<Image> picture;
        // This is a linear search: the first picture whose signature equals this one wins, and
        // later duplicates are never used.
        for (const auto &[candidate, image] : pictures.customIcons) {
            if (candidate == *signature) {
                picture = image;
                break;
            }
        }
        if (!picture)
            continue;
        // A branch's later custom icons carry their position, so that
        // each keeps a picture of its own.
        const auto [stored, type] = picture->storedData();
        // For example, take branch 7 with entries stock, custom, custom and a stored type of png.
        // The first custom icon (index 1) gets Branch7/ExtractedImage.png and the second (index 2)
        // gets Branch7/ExtractedImage2.png.
        const QString packagePath =
            customCount++ == 0
                ? QStringLiteral("Images/CustomAdornments/Branch%1/ExtractedImage.%2")
                      .arg(branch.branchNumber())
                      .arg(QString::fromLatin1(type))
                : QStringLiteral("Images/CustomAdornments/Branch%1/ExtractedImage%2.%3")
                      .arg(branch.branchNumber())
                      .arg(index)
                      .arg(QString::fromLatin1(type));
        if (ctx.document)
            ctx.document->setObjectInCachedData(stored, packagePath);
        auto graphic = iconGraphic(branch, packagePath);
        // Custom icons get an empty type and adornment path, unlike stock ones, which carry their
        // iconType and their adornments folder path.
        branch.insertObjectInOtherEnclosedGraphicsAtIndex(
            std::make_shared<TWEnclosedGraphic>(QString(), QString(), graphic),
            branch.countOfOtherEnclosedGraphics());
    }
}

// Returns the OId of an xpointer link into this map, given in single or double quotes. The
// [@OId=...] predicate must close the expression just before the final ')' and any trailing
// whitespace. For example, #xpointer(/t[@OId='k9']) gives k9, and any other url gives nullopt.
std::optional<QString> topicOfMapLink(const QString &url)
{
    static const QRegularExpression pointer(
        QStringLiteral(R"re(^#xpointer\(.*\[@OId=(?:'([^']*)'|"([^"]*)")\]\)\s*$)re"));
    const QRegularExpressionMatch found = pointer.match(url);
    if (!found.hasMatch())
        return std::nullopt;
    // Only one alternative of the pattern can match, so group 1 holds a single-quoted id and group
    // 2 a double-quoted one.
    return found.hasCaptured(1) ? found.captured(1) : found.captured(2);
}

// Trims the url, removes one pair of enclosing double quotes and trims again, then turns
// backslashes into slashes. For example, "C:\a b\c.txt" with spaces around it becomes C:/a
// b/c.txt. A lone quote is kept, since the pair needs at least two characters.
QString cleanedLinkPath(const QString &url)
{
    QString path = url.trimmed();
    if (path.size() >= 2 && path.startsWith(u'"') && path.endsWith(u'"'))
        path = path.mid(1, path.size() - 2).trimmed();
    path.replace(u'\\', u'/');
    return path;
}

// Adds at most one hyperlink to the branch from the topic's hyperlink object. Links to topics of
// the same map are only recorded in ctx.topicLinks, and resolveTopicLinks has to run once all
// branches exist to give them their target text.
void convertHyperlink(const apTopic &topic, TWMapBranch &branch, ImportContext &ctx)
{
    const MMObjectPtr link = topic.child("hyperlink");
    if (!link)
        return;
    std::optional<QString> url = link->string("url");
    // A topic of this map: a link to that branch, named once it is made.
    if (const std::optional<QString> oid = url ? topicOfMapLink(*url) : std::nullopt) {
        // The link is made with an empty target, then read back from index 0 and paired with the
        // OId for resolveTopicLinks.
        branch.publicAddHyperlinkWithLinkType(mmTables::MapFileLink, QString(), std::nullopt,
                                              std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt, 0);
        if (std::shared_ptr<TWHyperlink> added = branch.objectInHyperlinksAtIndex(0))
            ctx.topicLinks.emplace_back(std::move(added), *oid);
        return;
    }
    // Only plain paths are cleaned; mailto links and urls with a scheme are kept exactly as given.
    if (url && !url->startsWith(QLatin1String("mailto:")) && !mmTables::hasURLScheme(*url))
        url = cleanedLinkPath(*url);
    int type = mmTables::FileLink;
    std::optional<QString> target = url;
    std::optional<QString> arg1;
    std::optional<QString> arg2;
    // For mailto:x?subject=Hi&body=Yo the target is x, arg1 is the decoded subject=Hi and arg2 the
    // decoded body=Yo. Anything after a second '&' is dropped.
    if (url && url->startsWith(QLatin1String("mailto:"))) {
        type = mmTables::MailLink;
        const QStringList pieces = url->mid(7).split(u'?');
        target = pieces.first();
        if (pieces.size() > 1) {
            const QStringList parts = pieces.at(1).split(u'&');
            arg1 = decodeMailPart(parts.first());
            if (parts.size() > 1)
                arg2 = decodeMailPart(parts.at(1));
        }
    } else if (url) {
        // Whatever names a scheme is the web's to open ("https:", "ftp:",
        // "file:"); the rest are paths.
        const bool web = mmTables::hasURLScheme(*url);
        // A .tweb ending makes it a map link: with a scheme it is a WebMapLink, and as a path it
        // is a MapFileLink, while docs/a.txt stays a FileLink. With no url at all the link is a
        // FileLink with no target.
        const bool map = url->endsWith(QLatin1String(".tweb"));
        type = web ? (map ? mmTables::WebMapLink : mmTables::WebLink)
                   : (map ? mmTables::MapFileLink : mmTables::FileLink);
    }
    branch.publicAddHyperlinkWithLinkType(type, target, arg1, arg2, std::nullopt, std::nullopt,
                                          std::nullopt, 0);
}

// Fills linkArg of each recorded map link with the current text of the branch whose OId it named.
// A link whose OId has no branch, or whose branch has no text area, is left as created. The list
// is cleared afterwards, so a second call changes nothing.
void resolveTopicLinks(ImportContext &ctx)
{
    for (const auto &[link, oid] : ctx.topicLinks) {
        const TWMapBranch *target = ctx.branchesByOid.value(oid);
        if (target && target->enclosedTextArea())
            link->setValueForKey(target->enclosedTextArea()->text().string(),
                                 QStringLiteral("linkArg"));
    }
    ctx.topicLinks.clear();
}

void convertTask(const apTopic &topic, TWMapBranch &branch, const ImportContext &ctx)
{
    const MMObjectPtr task = topic.child("task");
    if (!task)
        return;
    // Priority, completion and resources each bring an indicator: the
    // branch is refitted once, for all of them.
    const TWBranchRefitHold refits(branch);
    const std::optional<QString> priority = task->string("taskPriority");
    // Only the last character counts: a value ending in 3 sets priority 3, and one ending in a
    // letter sets nothing.
    if (priority && !priority->isEmpty() && priority->back().isDigit())
        branch.setPriority(priority->back().digitValue());
    const std::optional<int> hours = task->intNumber("durationHours");
    const std::optional<QString> unit = task->string("durationUnit");
    // The unit must start with the urn prefix, and the remainder must name a row of kDurationUnits
    // whose hours per unit divide the total. With 16 hours and a row of 8 hours, the duration is 2
    // in that row's units. An unknown or unprefixed unit leaves the duration unset.
    if (hours && unit && !unit->isEmpty()) {
        const QStringView name = unit->startsWith(mmTables::urnPrefix())
                                     ? QStringView(*unit).mid(mmTables::urnPrefix().size())
                                     : QStringView();
        for (const mmTables::DurationUnit &row : mmTables::kDurationUnits) {
            if (!name.isNull() && name == QLatin1String(row.name)) {
                branch.setDuration(float(double(quint32(*hours)) / row.hours));
                branch.setDurationUnits(row.unit);
                break;
            }
        }
    }
    branch.setStartDate(calendarDate(task->date("startDate")));
    branch.setEndDate(calendarDate(task->date("deadlineDate")));
    if (const std::optional<int> percentage = task->intNumber("taskPercentage"))
        branch.setPercentageComplete(float(*percentage));
    const std::optional<QString> resources = task->string("resources");
    // Resources are registered in the document, so with no document none are added, though the
    // task fields above are already set.
    if (!resources || resources->isEmpty() || !ctx.document)
        return;
    // Names are split on both ',' and ';' and whitespace-simplified, so 'Ann, Bob;  Cy ,,' gives
    // Ann, Bob and Cy. Each name makes a new resource appended to the document, even if the same
    // name came before.
    for (const QStringView piece : QStringTokenizer(*resources, u',')) {
        for (const QStringView part : QStringTokenizer(piece, u';')) {
            const QString name = part.toString().simplified();
            if (name.isEmpty())
                continue;
            auto resource = std::make_shared<TWResource>(name, branch.undoManager());
            ctx.document->insertObjectInResourcesAtIndex(resource,
                                                         int(ctx.document->resources().size()));
            // Only a resource that reports an identifier is allocated to the branch, appended
            // after those it already has.
            if (const std::optional<QString> id = resource->resourceIdentifier())
                branch.insertObjectInResourcesAllocatedAtIndex(
                    *id, int(branch.resourcesAllocated().size()));
        }
    }
}

// Turns each entry of the topic's comments list into a tracked change, inserted at 0, 1, 2 in list
// order. A missing text becomes an empty string, and author name and email are passed on even when
// absent.
void convertComments(const apTopic &topic, TWMapBranch &branch)
{
    const MMObjectPtr comments = topic.child("comments");
    if (!comments)
        return;
    int i = 0;
    for (const MMObjectPtr &comment : comments->children("comments")) {
        const TWPerson person(comment->string("authorName"), std::nullopt, std::nullopt,
                              std::nullopt, comment->string("authorEmail"));
        const AttributedString text(comment->string("text").value_or(QString()));
        branch.insertObjectInTrackedChangesAtIndex(
            std::make_shared<TWTrackedChange>(person, calendarDate(comment->date("dateTime")),
                                              text),
            i++);
    }
}

} // namespace mmImport

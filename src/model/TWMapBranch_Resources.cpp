/*
 * Tracks a map branch's task data: priority, start and end dates, completion, duration, and
 * allocated resources, plus matching branches against a report. Every setter works in the same
 * order. It returns on an unchanged value, registers an undo closure that calls the same setter
 * with the old value, and stores into settings(). It then announces the changed keys and either
 * refits or posts a redraw. Date helpers turn instants into signed second differences, which the
 * state queries compare against a passed-in now; their overloads without a time use the current
 * UTC time. Allocation keeps resource identifiers in settings().resourcesAllocated and adds
 * unknown resources to the map's document.
 */
#include "model/TWMap.h"
#include "model/TWMapBranch_Private.h"
#include "model/TWMapsDoc.h"
#include "model/TWRecordSupport.h"
#include "model/TWResource.h"
#include "platform/CFormat.h"
#include "platform/NotificationCenter.h"
#include "platform/TWLocalizedString.h"

#include <QDebug>
#include <QSet>
#include <cmath>
#include <functional>
#include "platform/UndoStepNames.h"

namespace {

// Task data changes stand in for key-value observing the way the records do.
void announce(const TWMapBranch *branch, std::initializer_list<const char *> keys)
{
    // Keys are spelt out only for someone who could hear them.
    static const ObservedName heard(TWRecord::ValueDidChangeNotification);
    // When heard() is false, no key is converted to a QString and nothing is posted, so setters
    // pay almost nothing when no one observes value changes.
    if (!heard())
        return;
    // Each key is posted on its own, in the order the caller lists them.
    for (const char *key : keys)
        TWRecord::postValueDidChange(branch, QString::fromLatin1(key));
}

// Null when the branch has no map or its map has no document; every caller below skips its
// document work in that case.
TWMapsDoc *mapsDocumentOf(const TWMapBranch &branch)
{
    const TWMap *map = branch.map();
    return map ? map->document() : nullptr;
}

// Seconds from a to b, with the milliseconds the instants keep.
double secondsBetween(const CalendarDate &a, const QDateTime &b)
{
    // The sign is kept: the result is positive when b is after a. Example: a at 10:00:00.000 and b
    // at 10:00:01.500 give 1.5.
    return double(a.instant().msecsTo(b)) / 1000.0;
}

// Nothing for a shift no calendar holds (a duration of a billion years).
std::optional<CalendarDate> movedBy(const CalendarDate &date, double seconds)
{
    constexpr double MaximumShift = 1e13; // about 300,000 years
    // Written as a negated <= so that a NaN number of seconds also fails and returns nothing, as
    // do infinities.
    if (!(std::abs(seconds) <= MaximumShift)) {
        qWarning().noquote() << "Task duration too long to move a date by";
        return std::nullopt;
    }
    // The shift is rounded to whole milliseconds and the date keeps its own time zone. Example:
    // 90.0004 seconds becomes 90000 ms.
    return CalendarDate(date.instant().addMSecs(qint64(std::llround(seconds * 1000.0))),
                        date.timeZone());
}

// Dates are kept in the zone the user works in, whatever zone they came with.
std::optional<CalendarDate> inDefaultZone(const std::optional<CalendarDate> &date)
{
    // An absent date stays absent instead of becoming some date in the system zone.
    if (!date)
        return std::nullopt;
    return date->withTimeZone(TimeZone::systemTimeZone());
}

// One row of the duration unit table: the untranslated label and how many seconds one unit counts.
struct DurationUnit
{
    const char *label;
    float seconds;
};

// Units run from 1 to 6 and follow the table order, so 1 is Minutes and 6 is Years. Months count
// 30 days and Years 365 days. Any other value, 0 included, gives null, which callers turn into an
// empty label and zero seconds. Example: units 3 gives the Days row with 86400.
const DurationUnit *durationUnit(int units)
{
    static const DurationUnit table[] = {
        {"Minutes", 60},   {"Hours", 3600},     {"Days", 86400},
        {"Weeks", 604800}, {"Months", 2592000}, {"Years", 31536000},
    };
    return units >= 1 && units <= 6 ? &table[units - 1] : nullptr;
}

} // namespace

// --- task setters ---

void TWMapBranch::setPriority(int priority)
{
    const int old = s().priority;
    if (priority == old)
        return;
    // Registered before the store, so the closure holds the prior value. Undo then runs this same
    // setter with it, which repeats the refit and the notifications.
    registerUndo([old](TWMapBranch &b) { b.setPriority(old); });
    nameSetterStep(undoManager(), "Set priority");
    settings().priority = priority;
    announce(this, {"hasPriority"});
    // The priority icon comes or goes.
    if (old == 0 || priority == 0)
        refit();
    // Only a change between zero and non-zero refits. Example: 0 to 3 refits, while 2 to 3 only
    // redraws.
    postBranch(BranchNeedsRedrawNotification);
    announce(this, {"priority"});
}

void TWMapBranch::setStartDate(const std::optional<CalendarDate> &date)
{
    // The incoming date is moved to the system zone first, and the equality check is made on that
    // converted value.
    const std::optional<CalendarDate> value = inDefaultZone(date);
    if (value == s().startDate)
        return;
    const std::optional<CalendarDate> old = s().startDate;
    registerUndo([old](TWMapBranch &b) { b.setStartDate(old); });
    nameSetterStep(undoManager(), "Set start date");
    settings().startDate = value;
    // Setting or clearing a date also changes the derived keys startDateEnabled and hasSchedule,
    // so they are announced with it. No redraw or refit is posted for dates.
    announce(this, {"startDateEnabled", "hasSchedule", "startDate"});
}

void TWMapBranch::setEndDate(const std::optional<CalendarDate> &date)
{
    // Same order as setStartDate, applied to the end date.
    const std::optional<CalendarDate> value = inDefaultZone(date);
    if (value == s().endDate)
        return;
    const std::optional<CalendarDate> old = s().endDate;
    registerUndo([old](TWMapBranch &b) { b.setEndDate(old); });
    nameSetterStep(undoManager(), "Set end date");
    settings().endDate = value;
    announce(this, {"endDateEnabled", "hasSchedule", "endDate"});
}

void TWMapBranch::setPercentageComplete(float percentage)
{
    const float old = s().percentageComplete;
    if (percentage == old)
        return;
    registerUndo([old](TWMapBranch &b) { b.setPercentageComplete(old); });
    nameSetterStep(undoManager(), "Set percentage complete");
    settings().percentageComplete = percentage;
    announce(this, {"hasCompletion", "isComplete"});
    // -1 is "no completion data": the indicator comes or goes.
    if (old == -1 || percentage == -1)
        refit();
    // Example: 50 to 75 only redraws, while -1 to 0 refits before the redraw.
    postBranch(BranchNeedsRedrawNotification);
    announce(this, {"percentageComplete"});
}

void TWMapBranch::setDuration(float duration)
{
    const float old = s().duration;
    if (duration == old)
        return;
    registerUndo([old](TWMapBranch &b) { b.setDuration(old); });
    nameSetterStep(undoManager(), "Set task duration");
    settings().duration = duration;
    // A duration change is stored and announced only: nothing is refitted or redrawn.
    announce(this, {"hasDuration", "duration"});
}

void TWMapBranch::setDurationUnits(int units)
{
    const int old = s().durationUnits;
    if (units == old)
        return;
    registerUndo([old](TWMapBranch &b) { b.setDurationUnits(old); });
    nameSetterStep(undoManager(), "Set task duration units");
    // units is stored as given. A value outside 1..6 later reads as an empty label and zero
    // seconds through durationUnit.
    settings().durationUnits = units;
    announce(this, {"durationUnits"});
}

void TWMapBranch::setStartDateEnabled(bool enabled)
{
    // Disabling clears the date. Enabling keeps an existing date and fills in the current time
    // only when none is set, so enabling twice changes nothing.
    if (!enabled)
        setStartDate(std::nullopt);
    else if (!startDate())
        setStartDate(CalendarDate::now());
}

void TWMapBranch::setEndDateEnabled(bool enabled)
{
    if (!enabled)
        setEndDate(std::nullopt);
    else if (!endDate())
        setEndDate(CalendarDate::now());
}

// --- task states ---

bool TWMapBranch::hasSchedule() const
{
    // Needs both dates, with the end more than one second after the start. An end equal to or
    // before the start, or only 0.5 s after it, counts as no schedule.
    const std::optional<CalendarDate> &start = s().startDate, &end = s().endDate;
    return start && end && secondsBetween(*start, end->instant()) > 1.0;
}

bool TWMapBranch::isInProgress(const Instant &now) const
{
    // Completion data decides first: a complete task is never in progress, and any positive
    // percentage is. Otherwise, including 0%, the schedule decides. Example: 0% complete, started
    // yesterday, ending tomorrow gives true.
    if (hasCompletion()) {
        if (isComplete())
            return false;
        if (percentageComplete() > 0)
            return true;
    }
    // Dereferencing the start date is only reached after hasSchedule has confirmed both dates
    // exist.
    return hasSchedule() && secondsBetween(*s().startDate, now) > 0;
}

bool TWMapBranch::isInProgress() const
{
    return isInProgress(QDateTime::currentDateTimeUtc());
}

bool TWMapBranch::isOverdue(const Instant &now) const
{
    // Every condition must hold, so a branch without completion data is never overdue, whatever
    // its dates say. Example: 40% complete with an end date an hour ago gives true.
    return hasCompletion() && !isComplete() && hasSchedule() && isInProgress(now) &&
           secondsBetween(*s().endDate, now) > 0;
}

bool TWMapBranch::isOverdue() const
{
    return isOverdue(QDateTime::currentDateTimeUtc());
}

bool TWMapBranch::isScheduledToStartIn(float days, const Instant &now) const
{
    if (!hasSchedule())
        return false;
    // d is how many seconds the start lies ahead of now; a start already passed gives d <= 0 and
    // false. Example: days 2 is 172800 s, so a start 36 hours ahead (129600 s) is inside and one 3
    // days ahead is not.
    const double d = -secondsBetween(*s().startDate, now);
    return d > 0 && float(days * 24 * 60 * 60) > d;
}

bool TWMapBranch::isScheduledToStartIn(float days) const
{
    return isScheduledToStartIn(days, QDateTime::currentDateTimeUtc());
}

// --- durations ---

QString TWMapBranch::durationUnitLabel(int units)
{
    // The English label is the lookup key into the string table; an unknown unit gives an empty
    // string.
    const DurationUnit *unit = durationUnit(units);
    return unit ? TWLocalizedString(StringTable::DadoZiz, QString::fromLatin1(unit->label))
                : QString();
}

float TWMapBranch::secondsPerDurationUnit(int units)
{
    const DurationUnit *unit = durationUnit(units);
    return unit ? unit->seconds : 0;
}

double TWMapBranch::durationInSeconds() const
{
    // Example: duration 1.5 with units 2 (Hours) gives 5400 s; units outside 1..6 give 0.
    return double(duration() * secondsPerDurationUnit(durationUnits()));
}

QString TWMapBranch::durationString() const
{
    // A zero or negative duration shows nothing. Otherwise the number gets one decimal, a space
    // and the unit label. Example: 2.5 with units 3 gives "2.5 " followed by the translated Days
    // label.
    if (duration() <= 0)
        return QString();
    return CFormat::format("%0.1f ", double(duration())) + durationUnitLabel(durationUnits());
}

void TWMapBranch::calculateDuration()
{
    // Picks the largest of days, hours and minutes that exceeds one. Examples: 36 hours gives 1.5
    // with units 3, 90 minutes gives 1.5 with units 2, and 30 minutes gives 30 with units 1. An
    // end before the start yields a negative minute count, which is stored as is. Duration and
    // units are two setter calls, each with its own undo registration.
    const std::optional<CalendarDate> start = startDate(), end = endDate();
    if (!start || !end)
        return;
    const float minutes = float(secondsBetween(*start, end->instant())) / 60;
    const float hours = minutes / 60;
    const float days = hours / 24;
    if (days > 1) {
        setDuration(days);
        setDurationUnits(3);
    } else if (hours > 1) {
        setDuration(hours);
        setDurationUnits(2);
    } else {
        setDuration(minutes);
        setDurationUnits(1);
    }
}

void TWMapBranch::calculateStartDate()
{
    // Works backwards from the end by durationInSeconds. Nothing happens without an end date, when
    // hasDuration is false, or when movedBy refuses the shift. Example: end Friday 17:00 with 2
    // Days gives a start on Wednesday at 17:00.
    const std::optional<CalendarDate> end = endDate();
    if (!end || !hasDuration())
        return;
    if (const std::optional<CalendarDate> start = movedBy(*end, -durationInSeconds()))
        setStartDate(start);
}

void TWMapBranch::calculateEndDate()
{
    // Mirror of calculateStartDate: works forward from the start by the same number of seconds.
    const std::optional<CalendarDate> start = startDate();
    if (!start || !hasDuration())
        return;
    if (const std::optional<CalendarDate> end = movedBy(*start, durationInSeconds()))
        setEndDate(end);
}

// --- allocation ---

void TWMapBranch::insertObjectInResourcesAllocatedAtIndex(const QString &identifier, int index)
{
    // Adding an identifier that is already listed does nothing. index may equal the list size,
    // which appends.
    const QStringList &list = s().resourcesAllocated;
    if (list.contains(identifier))
        return;
    if (index < 0 || index > list.size()) {
        qWarning().noquote() << "Resource allocation index" << index << "out of range";
        return;
    }
    // before records whether the list was empty: the first allocation refits to show the
    // indicator, and later ones only redraw.
    const qsizetype before = list.size();
    // The inverse removes at the same index, which is where this call puts the identifier.
    registerUndo([index](TWMapBranch &b) { b.removeObjectFromResourcesAllocatedAtIndex(index); });
    nameSetterStep(undoManager(), "Allocate resource");
    settings().resourcesAllocated.insert(index, identifier);
    announce(this, {"hasAllocatedResources"});
    if (before > 0)
        postBranch(BranchNeedsRedrawNotification);
    else
        refit(); // the resource indicator appears
    announce(this, {"resourcesAllocated"});
}

void TWMapBranch::removeObjectFromResourcesAllocatedAtIndex(int index)
{
    const QStringList &list = s().resourcesAllocated;
    if (index < 0 || index >= list.size()) {
        qWarning().noquote() << "Resource allocation index" << index << "out of range";
        return;
    }
    // Copied before the removal so the inverse can put the same identifier back at the same index.
    const QString identifier = list.at(index);
    registerUndo([identifier, index](TWMapBranch &b) {
        b.insertObjectInResourcesAllocatedAtIndex(identifier, index);
    });
    nameSetterStep(undoManager(), "Remove resource");
    settings().resourcesAllocated.removeAt(index);
    announce(this, {"hasAllocatedResources"});
    // Checked after the removal: taking out the last identifier refits, and any other removal only
    // redraws.
    if (hasAllocatedResources())
        postBranch(BranchNeedsRedrawNotification);
    else
        refit(); // the resource indicator goes
    announce(this, {"resourcesAllocated"});
}

void TWMapBranch::allocateResource(const std::shared_ptr<TWResource> &resource)
{
    // A null resource and one without an identifier are both refused with a warning.
    const std::optional<QString> identifier =
        resource ? resource->resourceIdentifier() : std::nullopt;
    if (!identifier) {
        qWarning().noquote() << "A resource without identifier cannot be allocated";
        return;
    }
    // A copy is added to the document when none of its resources has this identifier. Without a
    // document, only the identifier is stored.
    if (TWMapsDoc *document = mapsDocumentOf(*this);
        document && !document->resourceWithIdentifier(*identifier))
        document->addResource(resource->copy());
    // Appends at the end; an identifier that is already allocated is skipped by the insert.
    insertObjectInResourcesAllocatedAtIndex(*identifier, int(resourcesAllocated().size()));
}

void TWMapBranch::allocateResources(const ResourceList &resources)
{
    for (const std::shared_ptr<TWResource> &resource : resources)
        allocateResource(resource);
}

void TWMapBranch::allocateResourceFromXMLString(const QString &xml)
{
    // Text that parses to no resource is warned about and skipped; any other goes through
    // allocateResource.
    const std::shared_ptr<TWResource> resource =
        TWResource::objectWithXMLElement(XMLElement::parse(xml.toUtf8()));
    if (!resource) {
        qWarning().noquote() << "Text to allocate holds no TWResource element";
        return;
    }
    allocateResource(resource);
}

void TWMapBranch::allocateResourcesFromXMLStrings(const QStringList &xml)
{
    for (const QString &text : xml)
        allocateResourceFromXMLString(text);
}

void TWMapBranch::allocateResourcesFromPasteboard(const QMimeData *pasteboard)
{
    // Without a document the pasteboard is ignored. Otherwise, whatever resources the document
    // adds from it are allocated to this branch.
    if (TWMapsDoc *document = mapsDocumentOf(*this))
        allocateResources(document->addResourcesFromPasteboard(pasteboard));
}

void TWMapBranch::unallocateResource(const std::shared_ptr<TWResource> &resource)
{
    const std::optional<QString> identifier =
        resource ? resource->resourceIdentifier() : std::nullopt;
    if (!identifier)
        return;
    // Removes every occurrence, looking the index up again after each removal because the list
    // shifts. Each removal registers its own undo.
    for (qsizetype i; (i = resourcesAllocated().indexOf(*identifier)) >= 0;)
        removeObjectFromResourcesAllocatedAtIndex(int(i));
}

void TWMapBranch::unallocateResources(const ResourceList &resources)
{
    for (const std::shared_ptr<TWResource> &resource : resources)
        unallocateResource(resource);
}

bool TWMapBranch::hasAllocatedResource(const std::shared_ptr<TWResource> &resource) const
{
    const std::optional<QString> identifier =
        resource ? resource->resourceIdentifier() : std::nullopt;
    // False for a null resource or for one without an identifier.
    return identifier && resourcesAllocated().contains(*identifier);
}

bool TWMapBranch::usesResourceInArray(const ResourceList &resources) const
{
    for (const std::shared_ptr<TWResource> &resource : resources) {
        if (hasAllocatedResource(resource))
            return true;
    }
    return false;
}

QString TWMapBranch::allocatedResourcesTooltipString() const
{
    // Identifiers with no matching resource, or every identifier when there is no document, are
    // left out of the names.
    const TWMapsDoc *document = mapsDocumentOf(*this);
    QStringList names;
    for (const QString &identifier : resourcesAllocated()) {
        if (const std::shared_ptr<TWResource> resource =
                document ? document->resourceWithIdentifier(identifier) : nullptr)
            names.append(resource->resourceName());
    }
    // Joined, so that a missing last resource leaves no empty line behind.
    return names.join(QLatin1Char('\n'));
}

// --- reports ---

bool TWMapBranch::matchesReport(const QVariantMap &report, const Instant &now) const
{
    // Every enabled criterion must hold; a disabled one, whose key is missing or false, is
    // skipped. A criterion about data the branch lacks fails. Example: reportComplete excludes a
    // branch without completion data even when reportCompleteValue is false.
    const auto on = [&report](const char *key) {
        return report.value(QString::fromLatin1(key)).toBool();
    };
    const auto value = [&report](const char *key) {
        return report.value(QString::fromLatin1(key));
    };

    if (on("reportComplete") &&
        !(hasCompletion() && isComplete() == value("reportCompleteValue").toBool()))
        return false;
    if (on("reportOverdue") &&
        !(hasSchedule() && isOverdue(now) == value("reportOverdueValue").toBool()))
        return false;
    // In progress is checked for branches with either completion data or a schedule, matching how
    // isInProgress decides.
    if (on("reportInProgress") && !((hasCompletion() || hasSchedule()) &&
                                    isInProgress(now) == value("reportInProgressValue").toBool()))
        return false;
    // The value is read as whole days. Example: 7 matches a start within the next 604800 seconds.
    if (on("reportToStartWithin") &&
        !(hasSchedule() &&
          isScheduledToStartIn(float(value("reportToStartWithinValue").toInt()), now)))
        return false;
    // Both priority bounds are inclusive. Example: a minimum of 2 and a maximum of 4 keep
    // priorities 2, 3 and 4.
    if (on("reportMinimumPriority") &&
        !(hasPriority() && priority() >= value("reportMinimumPriorityValue").toInt()))
        return false;
    if (on("reportMaximumPriority") &&
        !(hasPriority() && priority() <= value("reportMaximumPriorityValue").toInt()))
        return false;
    if (on("reportResourceAllocation") &&
        !(hasAllocatedResources() && usesResourceInArray(value("resources").value<ResourceList>())))
        return false;
    return true;
}

bool TWMapBranch::matchesReport(const QVariantMap &report) const
{
    return matchesReport(report, QDateTime::currentDateTimeUtc());
}

void TWMapBranch::addBranchesMatchingReport(const QVariantMap &report, BranchList &array,
                                            const Instant &now)
{
    // A set of what the array holds keeps large trees from a scan per branch.
    QSet<const TWMapBranch *> listed;
    // Seeded with what the array already holds, so branches listed before the call are not
    // appended again and the existing order is kept.
    for (const std::shared_ptr<TWMapBranch> &branch : std::as_const(array))
        listed.insert(branch.get());
    // Depth-first, each branch before its children, starting with this branch itself, so matches
    // are appended in outline order. The recursion goes as deep as the tree.
    const std::function<void(TWMapBranch &)> walk = [&](TWMapBranch &branch) {
        if (branch.matchesReport(report, now) && !listed.contains(&branch)) {
            listed.insert(&branch);
            array.append(branch.shared_from_this());
        }
        for (const std::shared_ptr<TWMapBranch> &child : branch.children())
            walk(*child);
    };
    walk(*this);
}

void TWMapBranch::addBranchesMatchingReport(const QVariantMap &report, BranchList &array)
{
    addBranchesMatchingReport(report, array, QDateTime::currentDateTimeUtc());
}

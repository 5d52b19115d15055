#pragma once

#include <functional>
#include <memory>

#include <libxml/tree.h>

class ContentsXMLReader;
class TWMap;
class TWMapBranch;

namespace TWMapBranchReading {

using ElementCheck = std::function<bool(xmlNodePtr element, const char *parentName)>;

// TWMapBranch::createWithXMLReader, each element read whole (or passed over)
// handed first to `check` with the name of the element holding it. A false
// answer ends the read early; what it made is then to be dropped.
std::shared_ptr<TWMapBranch> createChecked(ContentsXMLReader &reader, TWMapBranch *parent,
                                           TWMap *map, const ElementCheck &check);

} // namespace TWMapBranchReading

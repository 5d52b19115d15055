#pragma once

#include "platform/Geometry.h"

class AttributedString;
class TWTextArea;

// Where a label with bounds `old` sits once its text is `typed`, as typing
// on the canvas lays it out: grown up to its branch's text width when
// `resizable`, else wrapped at its own width. Edits made elsewhere (the
// outline) use it so that the branch changes as typing would change it.
Rect labelBoundsForTypedText(const TWTextArea &label, const AttributedString &typed, Rect old,
                             bool resizable);

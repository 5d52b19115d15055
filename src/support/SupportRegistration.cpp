/*
 * Sets up the support layer once per process. It raises the XML depth limit and Qt's image
 * allocation limit, then pairs each archived class name with the type that reads it.
 */
#include "support/SupportRegistration.h"

#include "support/AttributedString.h"
#include "support/BitmapImageRep.h"
#include "support/CalendarDate.h"
#include "support/Color.h"
#include "support/EPSImageRep.h"
#include "support/Font.h"
#include "support/Image.h"
#include "support/PDFImageRep.h"
#include "support/ParagraphStyle.h"
#include "support/Shadow.h"
#include "support/TWXMLProtocol.h"
#include "support/TextTab.h"
#include "support/XMLDocument.h"

#include <QImageReader>

void registerSupportTypes()
{
    // A function-local static runs its initializer only once, even when the first calls are
    // concurrent, so later calls do nothing.
    static const bool registered = [] {
        XMLDetail::raiseDepthLimit();
        // Qt's own limit (128 MB) refuses the pictures phones take.
        QImageReader::setAllocationLimit(BitmapImageRep::decodeLimitMegabytes);
        using TWXMLProtocol::registerClass;
        // Each string is the class name as written in archived XML, paired with the type that
        // reads it.
        registerClass<Color>("NSColor");
        registerClass<Font>("NSFont");
        registerClass<Shadow>("NSShadow");
        registerClass<AttributedString>("NSAttributedString");
        // A mutable style is written under the immutable name; both names read.
        registerClass<ParagraphStyle>("NSParagraphStyle");
        registerClass<ParagraphStyle>("NSMutableParagraphStyle");
        registerClass<TextTab>("NSTextTab");
        registerClass<Image>("NSImage");
        registerClass<BitmapImageRep>("NSBitmapImageRep");
        registerClass<PDFImageRep>("NSPDFImageRep");
        registerClass<EPSImageRep>("NSEPSImageRep");
        registerClass<CalendarDate>("NSCalendarDate");
        return true;
    }();
    (void)registered;
}

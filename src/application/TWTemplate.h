#pragma once

#include "model/PackageArchive.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

class QAbstractScrollArea;
class QPainter;
class QWidget;
class TWMap;
class TWMapsDoc;
class TWDocument;

// One map of a template file, offered for a new map.
class TWTemplate
{
public:
    // Size of the framed previews.
    static constexpr int PreviewWidth = 640;
    static constexpr int PreviewHeight = 480;

    QString name;
    QString identifier;
    // The framed preview, not the stored picture.
    QImage previewImage;
    // Where a template keeps its map: the file, the map's place among the
    // file's maps, and a digest of the file's entries as the list read them.
    QString filePath;
    int mapOrdinal = -1;
    QByteArray fileDigest;

    // Made: the map. Changed: the file is gone or no longer the one listed,
    // so its maps may sit at other places. Unreadable: the file is the one
    // listed but its map does not read.
    enum class Outcome { Made, Changed, Unreadable };
    struct MadeMap
    {
        std::shared_ptr<TWMap> map;
        Outcome outcome = Outcome::Unreadable;
    };
    // A new map of the document from the file as it is now, read as an open
    // reads a map, with the file's pictures taken in without replacing the
    // document's own. Nothing of the file is kept between calls.
    MadeMap makeMapInDocument(TWMapsDoc &document) const;

    // Frames the stored preview (a null image gives the frame alone).
    void setPreviewImage(const QImage &stored);

    // The stored preview stretched into a blue frame over a title strip at
    // the bottom, all tinted.
    static QImage templateImageFromPreviewImage(const QImage &image, QSize size,
                                                const QString &name);
    // The frame and title, in an image of rect's size (y down).
    static void drawBorderForTemplateImageRect(QPainter &painter, const QRectF &rect,
                                               qreal titleHeight, const QString &title);
    // A grey rendering of the image, alpha kept.
    static QImage imageWithEffectsAppliedToImage(const QImage &image);
};

// A template file: every map of it is a template.
class TWTemplateGroup
{
public:
    static inline const QString Extension = QStringLiteral("twtemplate");

    // The file's name without folder and extension.
    QString name;
    QList<std::shared_ptr<TWTemplate>> templates;

    // A file that cannot be read, parsed or holds no maps gives a group
    // without templates.
    static std::shared_ptr<TWTemplateGroup> initWithContentsOfFile(const QString &path);
    // Groups are read-only.
    bool writeToFile(const QString &) const { return false; }

    // Whether the document holds any of the paths with other bytes.
    static bool needsRenaming(const TWMapsDoc &document, const PackageData &data);
    // Takes package entries into the document without replacing any: an
    // entry whose path the document holds with other bytes goes under a
    // new path, and the leaf values of the map's text naming it follow it.
    static void mergeCachedData(TWMapsDoc &document, const PackageData &data, QByteArray &text);
};

// The template files: the built-in ones and the user's own.
class TWTemplateController
{
public:
    using GroupList = QList<std::shared_ptr<TWTemplateGroup>>;

    // Empty folders mean the standard ones; tests pass their own.
    explicit TWTemplateController(const QString &standardFolder = QString(),
                                  const QString &customFolder = QString());
    static TWTemplateController &sharedTemplateController();
    static QString standardTemplateGroupsFolder();
    // Made when missing.
    static QString customTemplateGroupsFolder();
    QString standardFolder() const;
    QString customFolder() const;

    // One group per "*.twtemplate" file (any case), in listing order.
    static GroupList templateGroupsInFolder(const QString &path);
    // Read on first request and kept.
    const GroupList &standardTemplateGroups();
    const GroupList &customTemplateGroups();
    GroupList allTemplateGroups();
    // The groups are read again on the next request.
    void forgetTemplateGroups();

    // A typed name made safe as a file name: separators become "-", leading
    // dots and surrounding spaces go; nullopt when nothing is left.
    static std::optional<QString> sanitizedTemplateName(const QString &name);

    // Asks for a name, confirms a replacement and writes the document.
    void saveDocumentAsTemplate(TWDocument &document);
    enum class SaveResult { Saved, Cancelled, InvalidName, WriteFailed };
    // The same once named; its window shows the progress of a long write.
    SaveResult saveDocumentAsTemplate(TWDocument &document, const QString &name);
    // The part after the name prompt; a file that cannot be written is told
    // of. The document's save date and revision stay as they were.
    // A visible window shows the progress of a long write, as a save does.
    SaveResult saveMapsDocumentAsTemplate(TWMapsDoc &document, const QString &name,
                                          QWidget *window = nullptr,
                                          QAbstractScrollArea *canvas = nullptr);

private:
    QString m_standardFolder;
    QString m_customFolder;
    std::optional<GroupList> m_standard;
    std::optional<GroupList> m_custom;
};

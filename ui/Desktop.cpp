#include "Desktop.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

namespace {

// Qt's file dialog writes sizes and dates the way of the system's locale, which need not be
// German; this writes them the way of the default locale, which is.
class TGermanFileDetails : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& Index, int Role) const override {
        const auto* const Files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (Role == Qt::DisplayRole && Files != nullptr) {
            const QModelIndex File = mapToSource(Index);
            if (Index.column() == SizeColumn && !Files->isDir(File)) {
                return QLocale().formattedDataSize(Files->size(File));
            }
            if (Index.column() == DateColumn) {
                return QLocale().toString(Files->lastModified(File), QLocale::ShortFormat);
            }
        }
        return QIdentityProxyModel::data(Index, Role);
    }

private:
    // The columns of QFileSystemModel.
    static constexpr int SizeColumn = 1;
    static constexpr int DateColumn = 3;
};

} // namespace

int RegisterDesignedFace() {
#ifdef Q_OS_WIN
    // Windows has the face itself.
    return -1;
#else
    const QString File = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                QStringLiteral("wine/fonts/tahoma.ttf"));
    return File.isEmpty() ? -1 : QFontDatabase::addApplicationFont(File);
#endif
}

// The window system rounds the place and the size to device pixels each on its own, so at a
// fractional scale the logical fit can still stick out by a pixel.
QPoint FittedPlace(QPoint Designed, QSize Frame, const QRect& Available, double Ratio) {
    const auto Device = [Ratio](int Logical) {
        return std::lround(Logical * Ratio);
    };
    const auto Fit = [&Device](int At, int Extent, int First, int Room) {
        int Fitted = std::min(At, First + Room - Extent);
        while (Fitted > First && Device(Fitted) + Device(Extent) > Device(First + Room)) {
            --Fitted;
        }
        return std::max(First, Fitted);
    };
    return {Fit(Designed.x(), Frame.width(), Available.x(), Available.width()),
            Fit(Designed.y(), Frame.height(), Available.y(), Available.height())};
}

void GiveGermanDetails(QFileDialog* Dialog) {
    Dialog->setProxyModel(new TGermanFileDetails(Dialog));
}

#include "simulator/ui/needle_view.h"

#include <QFile>
#include <QtGlobal>

#include "components/RotateImage.h"

namespace rv {

QWidget* makeNeedle(QWidget* parent, const std::filesystem::path& bmp) {
    auto* n = new TRotateImage(parent);
    QFile f(QString::fromStdString(bmp.string()));
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.readAll();
        MemoryStream st;
        st.Write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        st.SetPosition(0);
        n->LoadFromDIBStream(st);
    }
    // The panel reader took the picture for its size; a needle that the rotating
    // image does not take stays blank, and the log says why.
    if (n->SourceDIB().Size() == 0)
        qWarning("needle %s: not drawn: %s", bmp.string().c_str(),
                 f.isOpen() ? "the needle turns uncompressed BMPs without bit-field masks only"
                            : qPrintable(f.errorString()));
    n->SetTransparent(true);
    return n;
}

void setNeedleAngle(QWidget* needle, int degrees) { static_cast<TRotateImage*>(needle)->SetAngle(degrees); }

}  // namespace rv

#include "simulator/ui/needle_view.h"

#include <QFile>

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
    n->SetTransparent(true);
    return n;
}

void setNeedleAngle(QWidget* needle, int degrees) { static_cast<TRotateImage*>(needle)->SetAngle(degrees); }

}  // namespace rv

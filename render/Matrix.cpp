#include "render/Cxform.h"
#include "render/Matrix3D.h"

namespace Ambrel {
namespace Render {

const Matrix2D Matrix2D::Identity;
const AffineMatrix3D AffineMatrix3D::Identity;
const ProjectionMatrix ProjectionMatrix::Identity;
const Cxform Cxform::Identity;

}  // namespace Render
}  // namespace Ambrel

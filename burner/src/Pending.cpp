/*
 * Answers each of three object factories with E_NOTIMPL, leaving the output pointer unwritten.
 */
#include "ComBase.h"
namespace discwright {
HRESULT CreateJolietImageObject(IJolietImage **) { return E_NOTIMPL; }
HRESULT CreateNodeObject(INode **) { return E_NOTIMPL; }
HRESULT CreateNodeDateTimeObject(INodeDateTime **) { return E_NOTIMPL; }
}

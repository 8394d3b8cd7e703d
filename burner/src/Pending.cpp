#include "ComBase.h"
namespace discwright {
HRESULT CreateDevicesObject(IDevices **) { return E_NOTIMPL; }
HRESULT CreateDeviceObject(IDevice **) { return E_NOTIMPL; }
HRESULT CreateDiscInfoObject(IDiscInfo **) { return E_NOTIMPL; }
HRESULT CreateSimpleCallBackObject(ISimpleCallBack **) { return E_NOTIMPL; }
HRESULT CreateJolietImageObject(IJolietImage **) { return E_NOTIMPL; }
HRESULT CreateNodeObject(INode **) { return E_NOTIMPL; }
HRESULT CreateNodeDateTimeObject(INodeDateTime **) { return E_NOTIMPL; }
}

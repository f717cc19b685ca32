/* The imaging service: exposure, white balance, focus and iris of the
 * camera through vidcore; the rest are the camera's fixed values. */
#include <stdio.h>

#include "ops.h"
#include "server.h"
#include "vc.h"

int __timg__GetImagingSettings(struct soap *soap, struct _timg__GetImagingSettings *req,
                               struct _timg__GetImagingSettingsResponse *res) {
  (void)req;
  WhiteBalanceInfo wb;
  ExposureInfo first, second;
  int max_iris, iris;
  vc_get_white_balance(&wb);
  vc_get_exposure(&first);
  int focus = vc_get_focus_mode();
  vc_get_aperture(&max_iris, &iris);
  vc_get_exposure(&second);
  struct tt__ImagingSettings20 *s = res->ImagingSettings = ONVIF_NEW(soap, struct tt__ImagingSettings20);
  s->Brightness = onvifd_float(soap, 7.0f);
  s->ColorSaturation = onvifd_float(soap, 4.0f);
  s->Contrast = onvifd_float(soap, 7.0f);
  s->Sharpness = onvifd_float(soap, 2.0f);
  s->BacklightCompensation = ONVIF_NEW(soap, struct tt__BacklightCompensation20);
  s->BacklightCompensation->Mode =
      first.backlight_enable ? tt__BacklightCompensationMode__ON : tt__BacklightCompensationMode__OFF;
  s->BacklightCompensation->Level = onvifd_float(soap, 0);
  s->Focus = ONVIF_NEW(soap, struct tt__FocusConfiguration20);
  s->Focus->AutoFocusMode = focus == 0 ? tt__AutoFocusMode__AUTO : tt__AutoFocusMode__MANUAL;
  s->WideDynamicRange = ONVIF_NEW(soap, struct tt__WideDynamicRange20);
  s->WideDynamicRange->Mode = tt__WideDynamicMode__ON;
  s->WideDynamicRange->Level = onvifd_float(soap, 12.0f);
  s->WhiteBalance = ONVIF_NEW(soap, struct tt__WhiteBalance20);
  s->WhiteBalance->Mode = wb.selected_id ? tt__WhiteBalanceMode__MANUAL : tt__WhiteBalanceMode__AUTO;
  s->WhiteBalance->CrGain = onvifd_float(soap, (float)wb.rgain);
  s->WhiteBalance->CbGain = onvifd_float(soap, (float)wb.bgain);
  struct tt__Exposure20 *e = s->Exposure = ONVIF_NEW(soap, struct tt__Exposure20);
  e->Mode = second.selected_id ? tt__ExposureMode__MANUAL : tt__ExposureMode__AUTO;
  e->MinExposureTime = onvifd_float(soap, 11.0f);
  e->MaxExposureTime = onvifd_float(soap, 8.0f);
  e->ExposureTime = onvifd_float(soap, 0.01f);
  e->MinGain = onvifd_float(soap, 0);
  e->MaxGain = onvifd_float(soap, 16.0f);
  e->Gain = onvifd_float(soap, (float)second.gain);
  e->MinIris = onvifd_float(soap, 0);
  e->MaxIris = onvifd_float(soap, (float)max_iris);
  e->Iris = onvifd_float(soap, (float)iris);
  return SOAP_OK;
}

static int mode01(int m) { return m == 0 || m == 1 ? m : -1; }

int __timg__SetImagingSettings(struct soap *soap, struct _timg__SetImagingSettings *req,
                               struct _timg__SetImagingSettingsResponse *res) {
  (void)soap;
  (void)res;
  struct tt__ImagingSettings20 *s = req ? req->ImagingSettings : NULL;
  if (!s) return SOAP_OK;
  if (s->Focus) vc_set_focus_mode(s->Focus->AutoFocusMode == tt__AutoFocusMode__MANUAL);
  if (s->Exposure) {
    int mode = mode01((int)s->Exposure->Mode);
    int gain = s->Exposure->Gain ? (int)*s->Exposure->Gain : -1;
    if (s->Exposure->Iris) {
      mode = 1;
      vc_set_aperture((int)*s->Exposure->Iris);
    }
    vc_set_exposure(mode, gain, -1, -1);
  }
  if (s->BacklightCompensation)
    vc_set_exposure(-1, -1, mode01((int)s->BacklightCompensation->Mode),
                    s->BacklightCompensation->Level ? (int)*s->BacklightCompensation->Level : -1);
  if (s->WhiteBalance)
    vc_set_white_balance(mode01((int)s->WhiteBalance->Mode), s->WhiteBalance->CrGain ? (int)*s->WhiteBalance->CrGain : -1,
                         s->WhiteBalance->CbGain ? (int)*s->WhiteBalance->CbGain : -1);
  return SOAP_OK;
}

int __timg__GetOptions(struct soap *soap, struct _timg__GetOptions *req, struct _timg__GetOptionsResponse *res) {
  (void)req;
  struct tt__ImagingOptions20 *o = res->ImagingOptions = ONVIF_NEW(soap, struct tt__ImagingOptions20);
  o->Brightness = onvifd_float_range(soap, 0, 7);
  o->ColorSaturation = onvifd_float_range(soap, 0, 4);
  o->Contrast = onvifd_float_range(soap, 0, 4);
  o->Sharpness = onvifd_float_range(soap, 0, 2);
  o->BacklightCompensation = ONVIF_NEW(soap, struct tt__BacklightCompensationOptions20);
  o->BacklightCompensation->__sizeMode = 2;
  o->BacklightCompensation->Mode = ONVIF_NEWN(soap, enum tt__BacklightCompensationMode, 2);
  o->BacklightCompensation->Mode[0] = tt__BacklightCompensationMode__ON;
  o->BacklightCompensation->Mode[1] = tt__BacklightCompensationMode__OFF;
  o->BacklightCompensation->Level = onvifd_float_range(soap, -32, 32);
  o->Focus = ONVIF_NEW(soap, struct tt__FocusOptions20);
  o->Focus->__sizeAutoFocusModes = 2;
  o->Focus->AutoFocusModes = ONVIF_NEWN(soap, enum tt__AutoFocusMode, 2);
  o->Focus->AutoFocusModes[0] = tt__AutoFocusMode__AUTO;
  o->Focus->AutoFocusModes[1] = tt__AutoFocusMode__MANUAL;
  o->WideDynamicRange = ONVIF_NEW(soap, struct tt__WideDynamicRangeOptions20);
  o->WideDynamicRange->__sizeMode = 2;
  o->WideDynamicRange->Mode = ONVIF_NEWN(soap, enum tt__WideDynamicMode, 2);
  o->WideDynamicRange->Mode[0] = tt__WideDynamicMode__OFF;
  o->WideDynamicRange->Mode[1] = tt__WideDynamicMode__ON;
  o->WideDynamicRange->Level = onvifd_float_range(soap, 0, 12);
  struct tt__ExposureOptions20 *e = o->Exposure = ONVIF_NEW(soap, struct tt__ExposureOptions20);
  e->__sizeMode = 2;
  e->Mode = ONVIF_NEWN(soap, enum tt__ExposureMode, 2);
  e->Mode[0] = tt__ExposureMode__AUTO;
  e->Mode[1] = tt__ExposureMode__MANUAL;
  e->MinExposureTime = onvifd_float_range(soap, 0, 11);
  e->MaxExposureTime = onvifd_float_range(soap, 0, 8);
  e->MinGain = onvifd_float_range(soap, 0, 16);
  e->MaxGain = onvifd_float_range(soap, 0, 16);
  e->MinIris = onvifd_float_range(soap, 0, 12);
  e->MaxIris = onvifd_float_range(soap, 0, 0);
  e->ExposureTime = onvifd_float_range(soap, 0, 0.01f);
  e->Gain = onvifd_float_range(soap, 0, 16);
  e->Iris = onvifd_float_range(soap, 0, 12);
  o->WhiteBalance = ONVIF_NEW(soap, struct tt__WhiteBalanceOptions20);
  o->WhiteBalance->__sizeMode = 2;
  o->WhiteBalance->Mode = ONVIF_NEWN(soap, enum tt__WhiteBalanceMode, 2);
  o->WhiteBalance->Mode[0] = tt__WhiteBalanceMode__AUTO;
  o->WhiteBalance->Mode[1] = tt__WhiteBalanceMode__MANUAL;
  o->WhiteBalance->YrGain = onvifd_float_range(soap, 0, 255);
  o->WhiteBalance->YbGain = onvifd_float_range(soap, 0, 255);
  return SOAP_OK;
}

int __timg__GetMoveOptions(struct soap *soap, struct _timg__GetMoveOptions *req,
                           struct _timg__GetMoveOptionsResponse *res) {
  (void)req;
  struct tt__MoveOptions20 *m = res->MoveOptions = ONVIF_NEW(soap, struct tt__MoveOptions20);
  m->Absolute = ONVIF_NEW(soap, struct tt__AbsoluteFocusOptions);
  m->Relative = ONVIF_NEW(soap, struct tt__RelativeFocusOptions20);
  m->Continuous = ONVIF_NEW(soap, struct tt__ContinuousFocusOptions);
  m->Continuous->Speed = onvifd_float_range(soap, -1, 1);
  return SOAP_OK;
}

int __timg__Move(struct soap *soap, struct _timg__Move *req, struct _timg__MoveResponse *res) {
  (void)res;
  if (!req || !req->Focus) return soap->error = 99;
  if (req->Focus->Continuous) vc_focus_move(req->Focus->Continuous->Speed >= 0 ? 22 : 20);
  return SOAP_OK;
}

int __timg__Stop(struct soap *soap, struct _timg__Stop *req, struct _timg__StopResponse *res) {
  (void)soap;
  (void)req;
  (void)res;
  vc_focus_move(24);
  return SOAP_OK;
}

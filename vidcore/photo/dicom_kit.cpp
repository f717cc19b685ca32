// The DICOM object kit over DCMTK's dcmdata.
#include "dicom_kit.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrmf.h>
#include <dcmtk/dcmdata/dcwcache.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>

namespace {

struct DicomObject {
    DcmFileFormat file;
    bool has_pixels = false;
};

DicomObject *object_of(DICOM_HANDLE h) { return static_cast<DicomObject *>(h); }

// The value representations of the elements a photo file carries, so the
// kit does not depend on a data dictionary file being installed; any other
// element takes its representation from the dictionary.
struct KnownTag {
    DcmTagKey key;
    DcmEVR vr;
};
const KnownTag kKnownTags[] = {
    {DCM_SpecificCharacterSet, EVR_CS},
    {DCM_SOPClassUID, EVR_UI},
    {DCM_SOPInstanceUID, EVR_UI},
    {DCM_StudyDate, EVR_DA},
    {DCM_StudyTime, EVR_TM},
    {DCM_AccessionNumber, EVR_SH},
    {DCM_Modality, EVR_CS},
    {DCM_ConversionType, EVR_CS},
    {DCM_Manufacturer, EVR_LO},
    {DCM_ReferringPhysicianName, EVR_PN},
    {DCM_PatientName, EVR_PN},
    {DCM_PatientID, EVR_LO},
    {DCM_PatientBirthDate, EVR_DA},
    {DCM_PatientSex, EVR_CS},
    {DCM_StudyInstanceUID, EVR_UI},
    {DCM_SeriesInstanceUID, EVR_UI},
    {DCM_StudyID, EVR_SH},
    {DCM_SeriesNumber, EVR_IS},
    {DCM_Laterality, EVR_CS},
    {DCM_InstanceNumber, EVR_IS},
    {DCM_PatientOrientation, EVR_CS},
    {DCM_SamplesPerPixel, EVR_US},
    {DCM_PhotometricInterpretation, EVR_CS},
    {DCM_PlanarConfiguration, EVR_US},
    {DCM_Rows, EVR_US},
    {DCM_Columns, EVR_US},
    {DCM_BitsAllocated, EVR_US},
    {DCM_BitsStored, EVR_US},
    {DCM_HighBit, EVR_US},
    {DCM_PixelRepresentation, EVR_US},
    {DCM_LossyImageCompression, EVR_CS},
    {DCM_LossyImageCompressionMethod, EVR_CS},
};

DcmTag tag_of(const DcmTagKey &key) {
    for (const auto &k : kKnownTags)
        if (k.key == key)
            return DcmTag(key, DcmVR(k.vr));
    return DcmTag(key);
}

bool is_text_vr(DcmEVR vr) {
    switch (vr) {
    case EVR_PN:
    case EVR_LO:
    case EVR_SH:
    case EVR_LT:
    case EVR_ST:
    case EVR_UT:
    case EVR_UC:
        return true;
    default:
        return false;
    }
}

bool put_text(DcmDataset *ds, const DcmTagKey &key, const char *text, Uint32 length) {
    DcmElement *elem = nullptr;
    if (DcmItem::newDicomElementWithVR(elem, tag_of(key)).bad() || !elem)
        return false;
    if (elem->putString(text, length).bad() || ds->insert(elem, true).bad()) {
        delete elem;
        return false;
    }
    return true;
}

bool put_text(DcmDataset *ds, const DcmTagKey &key, const char *text) {
    return put_text(ds, key, text, static_cast<Uint32>(std::char_traits<char>::length(text)));
}

bool put_us(DcmDataset *ds, const DcmTagKey &key, Uint16 value) {
    DcmElement *elem = nullptr;
    if (DcmItem::newDicomElementWithVR(elem, tag_of(key)).bad() || !elem)
        return false;
    if (elem->putUint16(value).bad() || ds->insert(elem, true).bad()) {
        delete elem;
        return false;
    }
    return true;
}

bool put_new_uid(DcmDataset *ds, const DcmTagKey &key, const char *root) {
    char uid[100];
    return put_text(ds, key, dcmGenerateUniqueIdentifier(uid, root));
}

// What a Secondary Capture photo needs before the caller's texts arrive:
// its class and UIDs, and the attributes that must be present even empty.
bool fill_defaults(DcmDataset *ds) {
    bool ok = put_text(ds, DCM_SOPClassUID, UID_SecondaryCaptureImageStorage) &&
              put_new_uid(ds, DCM_SOPInstanceUID, SITE_INSTANCE_UID_ROOT) &&
              put_new_uid(ds, DCM_StudyInstanceUID, SITE_STUDY_UID_ROOT) &&
              put_new_uid(ds, DCM_SeriesInstanceUID, SITE_SERIES_UID_ROOT);
    // A capture from a video input over a digital interface.
    ok = ok && put_text(ds, DCM_Modality, "OT") && put_text(ds, DCM_ConversionType, "DI");
    for (const DcmTagKey &key : {DCM_PatientName, DCM_PatientID, DCM_PatientBirthDate, DCM_PatientSex,
                                 DCM_StudyDate, DCM_StudyTime, DCM_ReferringPhysicianName, DCM_StudyID,
                                 DCM_AccessionNumber, DCM_SeriesNumber, DCM_Manufacturer, DCM_InstanceNumber,
                                 DCM_PatientOrientation, DCM_Laterality})
        ok = ok && put_text(ds, key, "", 0);
    return ok;
}

// The frame header of a baseline JPEG: false when the bytes are no JPEG or
// another kind of frame (progressive, lossless, arithmetic, 12-bit).
bool baseline_frame(const unsigned char *p, long n, int *components, int *precision) {
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return false;
    long i = 2;
    while (i + 4 <= n) {
        if (p[i] != 0xFF)
            return false;
        unsigned char m = p[i + 1];
        if (m == 0xFF) { // fill byte
            ++i;
            continue;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;
            continue;
        }
        long len = (p[i + 2] << 8) | p[i + 3];
        if (len < 2 || i + 2 + len > n)
            return false;
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            if (m != 0xC0 || len < 8)
                return false;
            *precision = p[i + 4];
            *components = p[i + 9];
            return true;
        }
        if (m == 0xDA || m == 0xD9) // scan data before any frame header
            return false;
        i += 2 + len;
    }
    return false;
}

bool has_high_bytes(const char *bytes, int length) {
    for (int i = 0; i < length; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return true;
    return false;
}

} // namespace

DICOM_HANDLE DICOM_getHandle() {
    auto *obj = new (std::nothrow) DicomObject;
    if (!obj)
        return nullptr;
    if (!fill_defaults(obj->file.getDataset())) {
        delete obj;
        return nullptr;
    }
    return obj;
}

int DICOM_setTagInfo(DICOM_HANDLE h, int group, int element, const char *bytes, int length) {
    DicomObject *obj = object_of(h);
    if (!obj)
        return -1;
    if (group < 0 || element < 0 || group > 0xFFFF || element > 0xFFFF)
        return -2;
    if (!bytes || length <= 0)
        return -3;
    DcmTagKey key(static_cast<Uint16>(group), static_cast<Uint16>(element));
    DcmDataset *ds = obj->file.getDataset();
    if (!put_text(ds, key, bytes, static_cast<Uint32>(length)))
        return -4;
    // Names typed on the device may be in any script: the texts are UTF-8.
    if (is_text_vr(tag_of(key).getEVR()) && has_high_bytes(bytes, length) &&
        !put_text(ds, DCM_SpecificCharacterSet, "ISO_IR 192"))
        return -4;
    return 0;
}

int DICOM_SetImageSize(DICOM_HANDLE h, int width, int height) {
    DicomObject *obj = object_of(h);
    if (!obj)
        return -1;
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return -2;
    DcmDataset *ds = obj->file.getDataset();
    if (!put_us(ds, DCM_Rows, static_cast<Uint16>(height)) || !put_us(ds, DCM_Columns, static_cast<Uint16>(width)))
        return -4;
    return 0;
}

int DICOM_addJpegData(DICOM_HANDLE h, const unsigned char *bytes, long length) {
    DicomObject *obj = object_of(h);
    if (!obj)
        return -1;
    if (!bytes || length <= 0)
        return -2;
    int components = 0, precision = 0;
    if (length > 0x7FFFFFFE || !baseline_frame(bytes, length, &components, &precision) || components != 3 ||
        precision != 8)
        return -3;

    DcmDataset *ds = obj->file.getDataset();
    auto *seq = new DcmPixelSequence(DCM_PixelSequenceTag);
    // An empty offset table: one frame, one fragment.
    seq->insert(new DcmPixelItem(DCM_PixelItemTag));
    DcmOffsetList offsets;
    if (seq->storeCompressedFrame(offsets, const_cast<Uint8 *>(bytes), static_cast<Uint32>(length), 0).bad()) {
        delete seq;
        return -4;
    }
    auto *pixels = new DcmPixelData(DCM_PixelData);
    pixels->putOriginalRepresentation(EXS_JPEGProcess1, nullptr, seq);
    if (ds->insert(pixels, true).bad()) {
        delete pixels;
        return -4;
    }
    // A baseline JPEG of a colour picture carries luma and subsampled chroma.
    bool ok = put_us(ds, DCM_SamplesPerPixel, 3) && put_text(ds, DCM_PhotometricInterpretation, "YBR_FULL_422") &&
              put_us(ds, DCM_PlanarConfiguration, 0) && put_us(ds, DCM_BitsAllocated, 8) &&
              put_us(ds, DCM_BitsStored, 8) && put_us(ds, DCM_HighBit, 7) && put_us(ds, DCM_PixelRepresentation, 0) &&
              put_text(ds, DCM_LossyImageCompression, "01") &&
              put_text(ds, DCM_LossyImageCompressionMethod, "ISO_10918_1");
    if (!ok)
        return -4;
    obj->has_pixels = true;
    return 0;
}

int DICOM_saveToFile(DICOM_HANDLE h, const char *path) {
    DicomObject *obj = object_of(h);
    if (!obj)
        return -1;
    if (!path || !*path)
        return -2;
    if (!obj->has_pixels)
        return -3;
    // Written beside the target and renamed over it, so a failed write never
    // leaves half a file where a photo is expected. The temporary file is
    // made here, never opened through a link someone left in its place:
    // the card is writable by whoever holds it.
    std::string part;
    int fd = -1;
    for (int n = 0; fd < 0 && n < 100; ++n) {
        part = std::string(path) + (n == 0 ? ".part" : ".part." + std::to_string(n));
        fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            return -4;
    }
    if (fd < 0)
        return -4;
    FILE *fp = fdopen(fd, "wb");
    if (!fp) {
        close(fd);
        unlink(part.c_str());
        return -4;
    }
    OFCondition c;
    {
        // The stream closes the file when it goes.
        DcmOutputFileStream out(fp);
        c = out.status();
        if (c.good()) {
            DcmWriteCache cache;
            obj->file.transferInit();
            c = obj->file.write(out, EXS_JPEGProcess1, EET_ExplicitLength, &cache, EGL_recalcGL,
                                EPD_withoutPadding, 0, 0, 0, EWM_createNewMeta);
            obj->file.transferEnd();
        }
        if (c.good())
            c = out.status();
    }
    if (c.bad() || std::rename(part.c_str(), path) != 0) {
        unlink(part.c_str());
        return -4;
    }
    return 0;
}

void DICOM_freeHandle(DICOM_HANDLE h) { delete object_of(h); }

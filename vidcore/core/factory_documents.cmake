# Writes OUT, the C++ source of factory_document_text(): the text of every
# factory settings file of the device file system template, so the program
# carries the factory documents it was built with. Run by the build
# (cmake -P) whenever one of the files changes.
#   ROOTFS   the template (rootfs/)
#   OUT      the source to write
set(files)
file(GLOB settings RELATIVE ${ROOTFS}/mnt/appsconfig/config ${ROOTFS}/mnt/appsconfig/config/*.json)
list(SORT settings)
foreach(name IN LISTS settings)
  list(APPEND files "${name}|${ROOTFS}/mnt/appsconfig/config/${name}")
endforeach()
list(APPEND files "/mnt/hardware/hardware.json|${ROOTFS}/mnt/hardware/hardware.json")

set(delim "vidcore_factory")
set(body "")
foreach(entry IN LISTS files)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 key)
  list(GET parts 1 path)
  file(READ ${path} text)
  string(FIND "${text}" ")${delim}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} holds the text that ends the literal it is written in")
  endif()
  string(APPEND body "    {\"${key}\", R\"${delim}(${text})${delim}\"},\n")
endforeach()

set(source "// Made by the build from rootfs/ (vidcore/core/factory_documents.cmake).
#include \"factory_documents.h\"

#include <cstring>

namespace {
struct FactoryDocument {
    const char *file;
    const char *text;
};
const FactoryDocument kFactoryDocuments[] = {
${body}};
} // namespace

const char *factory_document_text(const char *file) {
    for (const FactoryDocument &d : kFactoryDocuments)
        if (std::strcmp(d.file, file) == 0)
            return d.text;
    return nullptr;
}
")
file(WRITE ${OUT} "${source}")

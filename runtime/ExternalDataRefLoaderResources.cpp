#include "runtime/ExternalDataRefLoader.h"

#include "resources/BinaryData.h"

void ExternalDataRefLoader::loadExternalDataRefs()
{
    // Registered here too, so that formats exist even when the description is missing.
    if (formatManager.getNumKnownFormats() == 0)
        formatManager.registerBasicFormats();
    const ORVA::BinaryDataImpl files(dataRefFileMap);
    int size = 0;
    const char* description = BinaryData::getNamedResource("description_json", size);
    loadExternalDataRefs(description, files); // read up to its zero byte
}

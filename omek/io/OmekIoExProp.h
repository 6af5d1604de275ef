// OmekIoExProp: a clip that keeps its properties in an
// OmekPropertyContainer and answers the property operations of OmekIo from
// it. The base of the broker clips and of the readers that publish
// descriptive metadata.
#pragma once

#include "omek/io/OmekPropertyContainer.h"
#include "omek/io/omek_io.h"

class OmekIoExProp : public OmekIo {
public:
    ~OmekIoExProp() override;

    int GetPropertyCount() override;
    bool GetPropertyName(int index, std::string& name) override;
    bool FindProperty(const char* name, int* index) override;
    bool GetProperty(const char* name, std::string& value) override;
    bool GetProperty(const char* name, double* value) override;
    bool GetProperty(const char* name, std::int64_t* value) override;
    bool GetProperty(const char* name, int* value) override;
    bool GetProperty(int index, std::string& value) override;
    bool GetProperty(int index, double* value) override;
    bool GetProperty(int index, std::int64_t* value) override;
    bool GetProperty(int index, int* value) override;

    OmekPropertyContainer mProperties;
};

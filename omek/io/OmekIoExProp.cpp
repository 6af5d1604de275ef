/*
 * Answers the property queries of a clip from mProperties, so a derived class publishes its
 * properties by filling that container. A query by name first turns the name into an index and
 * then reads by that index. A query by index goes straight to the container.
 */
#include "omek/io/OmekIoExProp.h"

OmekIoExProp::~OmekIoExProp() = default;

int OmekIoExProp::GetPropertyCount()
{
    return mProperties.GetCount();
}

bool OmekIoExProp::GetPropertyName(int index, std::string& name)
{
    return mProperties.GetPropertyName(name, index);
}

bool OmekIoExProp::FindProperty(const char* name, int* index)
{
    return mProperties.Find(name, index);
}

bool OmekIoExProp::GetProperty(const char* name, std::string& value)
{
    int index = 0;
    // The short circuit matters: without it, a name that is not found would be read as index 0,
    // the value that index starts with.
    return mProperties.Find(name, &index) && mProperties.GetProperty(index, value);
}

bool OmekIoExProp::GetProperty(const char* name, double* value)
{
    int index = 0;
    return mProperties.Find(name, &index) && mProperties.GetProperty(index, value);
}

bool OmekIoExProp::GetProperty(const char* name, std::int64_t* value)
{
    int index = 0;
    return mProperties.Find(name, &index) && mProperties.GetProperty(index, value);
}

bool OmekIoExProp::GetProperty(const char* name, int* value)
{
    int index = 0;
    return mProperties.Find(name, &index) && mProperties.GetProperty(index, value);
}

bool OmekIoExProp::GetProperty(int index, std::string& value)
{
    return mProperties.GetProperty(index, value);
}

bool OmekIoExProp::GetProperty(int index, double* value)
{
    return mProperties.GetProperty(index, value);
}

bool OmekIoExProp::GetProperty(int index, std::int64_t* value)
{
    return mProperties.GetProperty(index, value);
}

bool OmekIoExProp::GetProperty(int index, int* value)
{
    return mProperties.GetProperty(index, value);
}

// The Interplay "Assets" web service as soapcpp2 reads it: the five
// operations the client calls, with the request and reply fields it sets or
// reads (SOAP 1.1, document/literal). The SOAP header and fault live in
// env.h, which is generated once in the global namespace, because the
// client stubs (namespace awc) and the test peer (another namespace) are
// generated from this one file.
//
// The namespace URIs and SOAP actions are this build's own; a deployment
// against a real service replaces them with those of its service
// description.

//gsoap types schema namespace: urn:interplay:assets:types
//gsoap types schema elementForm: qualified
//gsoap types schema attributeForm: unqualified
//gsoap assets service name: AssetsPortBinding
//gsoap assets service type: AssetsPortType
//gsoap assets service namespace: urn:interplay:assets
//gsoap assets service transport: http://schemas.xmlsoap.org/soap/http
//gsoap assets service method-protocol: SOAP1.1
//gsoap assets service method-style: document
//gsoap assets service method-encoding: literal

#import "stlvector.h"

// Binary content; with SOAP_ENC_MTOM it travels as an attachment.
class xsd__base64Binary {
public:
    unsigned char* __ptr;
    int __size;
    char* id;
    char* type;
    char* options;
};

// One attribute: XML attributes Group and Name, the value as text.
class types__Attribute {
public:
    std::string __item;
    @std::string Group;
    @std::string Name;
};

class types__AttributeList {
public:
    std::vector<types__Attribute> Attribute 0;
};

class types__AssetDescription {
public:
    std::string InterplayURI;
    types__AttributeList* Attributes 0;
};

class types__AssetDescriptionList {
public:
    std::vector<types__AssetDescription> AssetDescription 0;
};

class types__Error {
public:
    @std::string Code;
    std::string Message 0;
    std::string Details 0;
};

class types__ErrorList {
public:
    std::vector<types__Error> Error 0;
};

class types__InterplayURIList {
public:
    std::vector<std::string> InterplayURI 0;
};

class _types__GetChildren {
public:
    std::string InterplayURI;
    bool* IncludeFolders 0;
    bool* IncludeFiles 0;
    bool* IncludeMOBs 0;
    types__AttributeList* ReturnAttributes 0;
};

class _types__GetChildrenResponse {
public:
    types__AssetDescriptionList* Results 0;
    types__ErrorList* Errors 0;
};

class _types__GetAttributes {
public:
    types__InterplayURIList* InterplayURIs 0;
    types__AttributeList* Attributes 0;
};

class _types__GetAttributesResponse {
public:
    types__AssetDescriptionList* Results 0;
    types__ErrorList* Errors 0;
};

class _types__CreateFolder {
public:
    std::string InterplayURI;
};

class _types__CreateFolderResponse {
public:
    types__ErrorList* Errors 0;
};

class _types__CheckInAAF {
public:
    std::string InterplayURI;
    xsd__base64Binary AAF;
};

class _types__CheckInAAFResponse {
public:
    types__ErrorList* Errors 0;
};

class _types__GetLatest {
public:
    std::string InterplayURI;
};

class _types__GetLatestResponse {
public:
    types__ErrorList* Errors 0;
    xsd__base64Binary* File 0;
};

//gsoap assets service method-action: GetChildren urn:interplay:assets/GetChildren
int __assets__GetChildren(_types__GetChildren* types__GetChildren,
                          _types__GetChildrenResponse& types__GetChildrenResponse);
//gsoap assets service method-action: GetAttributes urn:interplay:assets/GetAttributes
int __assets__GetAttributes(_types__GetAttributes* types__GetAttributes,
                            _types__GetAttributesResponse& types__GetAttributesResponse);
//gsoap assets service method-action: CreateFolder urn:interplay:assets/CreateFolder
int __assets__CreateFolder(_types__CreateFolder* types__CreateFolder,
                           _types__CreateFolderResponse& types__CreateFolderResponse);
//gsoap assets service method-action: CheckInAAF urn:interplay:assets/CheckInAAF
int __assets__CheckInAAF(_types__CheckInAAF* types__CheckInAAF,
                         _types__CheckInAAFResponse& types__CheckInAAFResponse);
//gsoap assets service method-action: GetLatest urn:interplay:assets/GetLatest
int __assets__GetLatest(_types__GetLatest* types__GetLatest,
                        _types__GetLatestResponse& types__GetLatestResponse);

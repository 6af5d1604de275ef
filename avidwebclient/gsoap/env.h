// The SOAP header and fault of the Interplay "Assets" service, generated
// once in the global namespace: gSOAP's runtime reads and writes them for
// every context, whichever C++ namespace its stubs were generated in.
// The header carries the element types:UserCredentials.

//gsoap types schema namespace: urn:interplay:assets:types
//gsoap types schema elementForm: qualified
//gsoap types schema attributeForm: unqualified

class types__UserCredentialsType {
public:
    std::string Username;
    std::string Password;
};

struct SOAP_ENV__Header {
    types__UserCredentialsType* types__UserCredentials 0;
};

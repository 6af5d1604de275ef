// The configuration folder of the installation and the names of its
// configuration files: the all-users application-data folder, "QEM/", an
// optional product sub-folder and the file name.
#pragma once

#include <QString>

namespace QemConfig {

// Files: 0 "Test.conf", 1 "wsdd_client.conf", 2 "mos_services.cfg",
// 3 "Maintenance.conf", 4 "Service.conf", 5 "NetGroup.conf",
// 6 "OstrelWebService.conf", 7 "ControlWebService.conf", 8 "WebService.conf",
// 9 "Service.conf" (as 4), 10 "Network.conf".
// Products: 0 none, 1 "Quildo/", 2 "Ostrel/", 3 "Moravent/", 4 "Maintenance/".

// The file name of an id; empty outside the table.
QString GetConfigFileName(int fileId);
// The product's sub-folder with a trailing '/'; empty for product 0 and
// outside the table.
QString GetProductFolderName(int productId);
// The all-users application-data folder (created when missing) + "QEM/" +
// the product's sub-folder, with '/' separators and a trailing '/'. Empty
// (and logged) when the application-data folder cannot be found or made.
QString GetConfigFolder(int productId);
// GetConfigFolder of the product + GetConfigFileName of the file; empty when
// the folder is.
QString GetConfigFilePath(int fileId, int productId);

}  // namespace QemConfig

# Runs at install time, when the prefix is known (`cmake --install --prefix`, or /usr when
# CPack stages the package). Writes the settings file and the host configuration it names
# into the system configuration folder, a copy of each beside the sample texts, and the link
# through which the server finds the settings file: the server cuts its own path at the
# first "." and appends ".CFG", so next to PREFIX/lib/cbksrv/cbksrv lies cbksrv.CFG, a link to
# the file in /etc.
#
# Set by the caller: CBKSRV_SETTINGS_TEMPLATE, CBKSRV_SETTINGS_WORK, CBKSRV_SYSCONFDIR,
# CBKSRV_LOCALSTATEDIR, CBKSRV_DATADIR, CBKSRV_DOCDIR, CBKSRV_BINDIR, CBKSRV_SERVERDIR
# (relative to the prefix unless absolute), CBKSRV_HOST_CONFIG_FILE (empty: the host
# configuration installed here), CBKSRV_VERSION, CBKSRV_EXAMPLES (the source folder of the
# examples).
#
# It also makes the folder of the books (the link to them is made by cbkbuild's first build),
# the cron file that rebuilds the books every week (/etc/cron.d/cbksrv), and a request file
# among the examples for the sysop.

# GNUInstallDirs' rule: the system folders of the prefixes / and /usr are /etc and /var.
function(cbksrv_system_dir relative result)
    if(IS_ABSOLUTE "${relative}")
        set(${result} "${relative}" PARENT_SCOPE)
    elseif(CMAKE_INSTALL_PREFIX MATCHES "^/(usr/?)?$")
        set(${result} "/${relative}" PARENT_SCOPE)
    else()
        set(${result} "${CMAKE_INSTALL_PREFIX}/${relative}" PARENT_SCOPE)
    endif()
endfunction()

function(cbksrv_prefix_dir relative result)
    if(IS_ABSOLUTE "${relative}")
        set(${result} "${relative}" PARENT_SCOPE)
    else()
        set(${result} "${CMAKE_INSTALL_PREFIX}/${relative}" PARENT_SCOPE)
    endif()
endfunction()

cbksrv_system_dir("${CBKSRV_SYSCONFDIR}" etc_dir)
cbksrv_system_dir("${CBKSRV_LOCALSTATEDIR}" var_dir)
cbksrv_prefix_dir("${CBKSRV_DATADIR}" DATA_DIR)
cbksrv_prefix_dir("${CBKSRV_SERVERDIR}" server_dir)
set(SERVER_PATH "${server_dir}/cbksrv")
set(STATE_DIR "${var_dir}/lib/cbksrv")
set(BOOK_LINK "${STATE_DIR}/books")
set(settings_file "${etc_dir}/cbksrv/cbksrv.cfg")
set(SETTINGS_FILE "${settings_file}")
set(own_host_config "${etc_dir}/cbksrv/host.cfg")
if(CBKSRV_HOST_CONFIG_FILE STREQUAL "")
    set(HOST_CONFIG "${own_host_config}")
else()
    set(HOST_CONFIG "${CBKSRV_HOST_CONFIG_FILE}")
endif()

configure_file("${CBKSRV_SETTINGS_TEMPLATE}" "${CBKSRV_SETTINGS_WORK}/cbksrv.cfg" @ONLY)
# cbksrv's own host configuration: the BBS's values in the counted-line form the server reads,
# with the paths of the BBS's Linux layout, for a BBS that keeps its settings in fbb.conf.
configure_file("${CBKSRV_SETTINGS_TEMPLATE_DIR}/host.cfg.in" "${CBKSRV_SETTINGS_WORK}/host.cfg"
               @ONLY)

# The server cuts its path at the first "." and takes 75 characters in front of it; a
# settings line is read in pieces of 80 bytes, its line end included.
string(FIND "${SERVER_PATH}" "." first_dot)
string(LENGTH "${SERVER_PATH}" server_length)
if(NOT first_dot EQUAL -1 OR server_length GREATER 75)
    message(WARNING "cbksrv: the server's path ${SERVER_PATH} holds a \".\" or is longer than "
                    "75 characters, so it cannot find its settings file ${SERVER_PATH}.CFG: "
                    "choose a prefix without \".\" and of at most 47 characters")
endif()
file(STRINGS "${CBKSRV_SETTINGS_WORK}/cbksrv.cfg" values REGEX "^[^;#]")
foreach(value IN LISTS values)
    string(LENGTH "${value}" value_length)
    if(value_length GREATER 78)
        message(WARNING "cbksrv: the settings line ${value} is longer than 78 characters, "
                        "which the server cannot read: choose a prefix of at most 47 characters")
    endif()
endforeach()
file(INSTALL "${CBKSRV_SETTINGS_WORK}/cbksrv.cfg" "${CBKSRV_SETTINGS_WORK}/host.cfg"
     DESTINATION "${etc_dir}/cbksrv" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL "${CBKSRV_SETTINGS_WORK}/cbksrv.cfg" "${CBKSRV_SETTINGS_WORK}/host.cfg"
     DESTINATION "${DATA_DIR}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

message(STATUS "Installing: $ENV{DESTDIR}${STATE_DIR}")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${STATE_DIR}")

cbksrv_prefix_dir("${CBKSRV_DOCDIR}" doc_dir)
configure_file("${CBKSRV_EXAMPLES}/requests/1-found.txt" "${CBKSRV_SETTINGS_WORK}/request.txt"
               COPYONLY)
file(INSTALL "${CBKSRV_SETTINGS_WORK}/request.txt" DESTINATION "${doc_dir}/examples"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The weekly rebuild, a conffile of the package: its jobs are off until the sysop enables
# them, and each does nothing once cbkbuild is gone.
cbksrv_prefix_dir("${CBKSRV_BINDIR}" bin_dir)
set(CBKBUILD "${bin_dir}/cbkbuild")
configure_file("${CBKSRV_SETTINGS_TEMPLATE_DIR}/weekly-rebuild.cron.in" "${CBKSRV_SETTINGS_WORK}/cbksrv"
               @ONLY)
file(INSTALL "${CBKSRV_SETTINGS_WORK}/cbksrv" DESTINATION "${etc_dir}/cron.d"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

message(STATUS "Installing: $ENV{DESTDIR}${SERVER_PATH}.CFG -> ${settings_file}")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${server_dir}")
file(CREATE_LINK "${settings_file}" "$ENV{DESTDIR}${SERVER_PATH}.CFG" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${SERVER_PATH}.CFG")

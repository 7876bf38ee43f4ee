# halvane_version_resource(TARGET DESCRIPTION ...) gives a program or library
# a version resource of its own, so that reading the version information of
# our own files works as it does for Windows files.
function(halvane_version_resource target)
endfunction()

# SPDX-License-Identifier: MIT
# fish completion for @NAME@; "@NAME@ completion fish --help" says how to
# load it, and doc/completion.md in the source tree says more.

# fish loads a file of this name by itself, from a folder of
# $fish_complete_path, the first time @NAME@ is completed, even where a
# script loaded by hand (say `@NAME@ completion fish --no-descriptions |
# source` in config.fish) has set the completion up already: that one stays.
if contains -- (string replace -r -- '/[^/]*$' '' (status current-filename)) $fish_complete_path
    set -q __@ID@_loaded_by_hand; and return
else
    set -g __@ID@_loaded_by_hand
end

# The word under the cursor as typed, into the word the command would get:
# its quotes and backslashes taken away, and nothing expanded ("$" stays as
# it is). A quote still open at the cursor ends with the word.
function __@ID@_dequote
    set -l word ''
    set -l quote ''
    set -l escaped 0
    for c in (string split -- '' $argv[1])
        if test $escaped = 1
            # Between quotes a backslash escapes only the quote itself, "\"
            # and, between double quotes, "$"; before anything else it stays.
            if test "$quote" = "'"; and not contains -- $c "'" '\\'
                set word "$word\\"
            else if test "$quote" = '"'; and not contains -- $c '"' '$' '\\'
                set word "$word\\"
            end
            set word "$word$c"
            set escaped 0
        else if test "$c" = '\\'
            set escaped 1
        else if test -n "$quote"; and test "$c" = "$quote"
            set quote ''
        else if test -z "$quote"; and contains -- $c "'" '"'
            set quote $c
        else
            set word "$word$c"
        end
    end
    printf '%s\n' $word
end

function __@ID@_complete
    command -q @WORD@; or return
    set -l words (commandline --current-process --tokenize --cut-at-cursor)
    set -e words[1]
    set -l current (__@ID@_dequote (commandline --current-token --cut-at-cursor))
    set -l lines (command @WORD@ @REQUEST@ $words $current 2>/dev/null); or return
    # Only an answer with its closing line is one.
    test (count $lines) -gt 0; and test "$lines[-1]" = '@END@'; or return
    set -e lines[-1]
    # The answer's lines are what fish expects: a value, a tab, a description.
    printf '%s\n' $lines
end

complete -c @WORD@ -e
# -f: never file names; -k: keep the order of the answer.
complete -c @WORD@ -f -k -a '(__@ID@_complete)'

#compdef @WORD@
# SPDX-License-Identifier: MIT
# zsh completion for @NAME@; "@NAME@ completion zsh --help" says how to
# load it, and doc/completion.md in the source tree says more.

_@ID@() {
    local prefix=${(Q)PREFIX} answer line value note head= escaped
    local -a lines values shown
    answer=$(command @WORD@ @REQUEST@ "${(@Q)words[2,CURRENT-1]}" "$prefix" 2>/dev/null) || return 1
    lines=("${(@f)answer}")
    # Only an answer with its closing line is one.
    [[ ${lines[-1]} == '@END@' ]] || return 1
    lines[-1]=()

    # Of a "--name=value" word only the value is completed, so that the list
    # shows the values alone.
    if [[ $prefix == -*=* ]]; then
        head=${prefix%%=*}=
        compset -P 1 '*='
    fi
    for line in "${lines[@]}"; do
        value=${line%%$'\t'*}
        [[ -n $head ]] && value=${value#$head}
        note=
        [[ $line == *$'\t'* ]] && note=${line#*$'\t'}
        # _describe reads both arrays as "value:description", with "\:" and
        # "\\" standing for a colon and a backslash of the value.
        escaped=${value//\\/\\\\}
        escaped=${escaped//:/\\:}
        values+=("$escaped")
        if [[ -n $note ]]; then
            shown+=("$escaped:$note")
        else
            shown+=("$escaped")
        fi
    done
    (( ${#values} )) || return 1
    # -V: an unsorted group, so the order of the answer is the order shown.
    _describe -V -t @ID@-arguments '@NAME@ argument' shown values
}

# Autoloaded from $fpath, this file is the body of _@ID@; sourced, it only
# registers the function.
if [[ ${funcstack[1]} == _@ID@ ]]; then
    _@ID@ "$@"
elif (( $+functions[compdef] )); then
    compdef _@ID@ @WORD@
else
    print -u2 "@NAME@ completion: compdef is missing; run 'autoload -U compinit && compinit' first"
fi

# bash completion for vostral; works with or without the bash-completion package.
_vostral_files() {
    if declare -F _filedir >/dev/null; then _filedir "$@"; return; fi
    local IFS=$'\n'
    if [[ $1 == -d ]]; then COMPREPLY=($(compgen -d -- "$cur")); else COMPREPLY=($(compgen -f -- "$cur")); fi
}

_vostral() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local words=("${COMP_WORDS[@]}") cword=$COMP_CWORD

    local commands="render params presets state demo panel live"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            render | params | presets | state | demo | panel | live) command=${words[i]}; break ;;
            --bundle) ((i++)) ;;
        esac
    done

    case $prev in
        --bundle | --out-dir | --out) _vostral_files -d; return ;;
        --state | --input) [[ $command == live && $prev == --input ]] || { _vostral_files; return; } ;;
        --format) COMPREPLY=($(compgen -W "float 24 16" -- "$cur")); return ;;
        --preset)
            local IFS=$'\n'
            # Factory presets after their numbers, then the user's own, indented under a heading.
            local names=$(vostral presets 2>/dev/null | sed -n -e 's/^ *[0-9][0-9]* *//p' -e 's/^     \([^ ]\)/\1/p')
            COMPREPLY=($(compgen -W "$names" -- "$cur"))
            COMPREPLY=("${COMPREPLY[@]// /\\ }")
            return ;;
        --set)
            local IFS=$'\n'
            local names=$(vostral params 2>/dev/null | sed -n 's/^ *[0-9][0-9]*  *\([^ ].*\)/\1/p' | sed 's/  .*/=/')
            COMPREPLY=($(compgen -W "$names" -- "$cur"))
            compopt -o nospace 2>/dev/null
            COMPREPLY=("${COMPREPLY[@]// /\\ }")
            return ;;
        --block | --tempo | --seconds | --scale | --backing | --meters | -j | --jobs | --suffix | --jack-name | --output)
            return ;;
    esac

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --bundle --help --version" -- "$cur"))
        return
    fi

    local options
    case $command in
        render) options="--out-dir -j --jobs --suffix --overwrite-input --preset --state --set --monitor --tempo --block --no-align --format" ;;
        state) options="save show --preset --set" ;;
        demo) options="--out --seconds --monitor --tempo --block" ;;
        panel) options="--scale --backing --preset --set --meters --input --hover" ;;
        live) options="--preset --set --state --fresh --jack-name --input --output" ;;
    esac
    if [[ $cur == -* || $command == state ]]; then
        COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
    else
        _vostral_files
    fi
} && complete -F _vostral vostral
